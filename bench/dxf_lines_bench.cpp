// Benchmark of dxf-lines: megabytes of drawing read per second and peak memory of a batch run,
// on generated drawings of several sizes (by default 20 and 250 MB), so that the memory of the
// run can be seen not to grow with the drawing.
//
//   dxf_lines_bench [--sizes 20,250] [--keep]
//
// The drawing mixes what survey drawings hold: 2D and 3D polylines of many vertices, lines,
// splines, block inserts, lightweight polylines and texts (skipped), extended data, on six
// layers of which four are named in the LayerTable; the rest goes to the residual files. The
// parent writes each drawing and command file to a temporary folder, then runs the conversion
// in a fresh child process (this executable with --run) on the terminal console with its output
// sent to /dev/null, so that the time and the peak memory (VmHWM) are those of the run alone.
// The processor time (user and system) is shown beside the wall-clock time: on a shared machine
// it tells the speed of one core.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "terrain/dxf-lines/dxf_lines_program.hpp"

extern char** environ;

namespace fs = std::filesystem;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {

using hs::bench::spawn_self;

const char* kLayers[] = {"RIVER", "CREEK", "CANAL", "LAKE_SHORE", "ROAD", "CONTOUR"};

class DrawingWriter {
 public:
  explicit DrawingWriter(const fs::path& path) : f_(std::fopen(path.c_str(), "wb")) { buf_.reserve(1 << 21); }
  ~DrawingWriter() {
    flush();
    if (f_) std::fclose(f_);
  }
  void pair(int code, std::string_view value) {
    hs::append_i(buf_, code, code > 999 ? 4 : 3);
    buf_ += "\r\n";
    buf_ += value;
    buf_ += "\r\n";
    if (buf_.size() >= (1 << 21)) flush();
  }
  void number(int code, double v, int decimals) {
    char t[64];
    std::snprintf(t, sizeof t, "%.*f", decimals, v);
    pair(code, t);
  }
  std::uint64_t bytes() const { return written_ + buf_.size(); }

 private:
  void flush() {
    if (f_ && !buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), f_);
    written_ += buf_.size();
    buf_.clear();
  }
  std::FILE* f_;
  std::string buf_;
  std::uint64_t written_ = 0;
};

// A deterministic generator (no library distribution, so that every platform makes the same drawing).
struct Lcg {
  std::uint64_t s;
  std::uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s >> 33);
  }
  double uniform() { return next() / 2147483648.0; }  // [0, 1)
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

void write_drawing(const fs::path& path, std::uint64_t target_bytes) {
  DrawingWriter w(path);
  Lcg g{2024};
  w.pair(0, "SECTION");
  w.pair(2, "HEADER");
  w.pair(9, "$ACADVER");
  w.pair(1, "AC1009");
  w.pair(0, "ENDSEC");
  w.pair(0, "SECTION");
  w.pair(2, "ENTITIES");
  while (w.bytes() < target_bytes) {
    const char* layer = kLayers[g.below(6)];
    double x = 700000.0 + 60000.0 * g.uniform(), y = 4000000.0 + 60000.0 * g.uniform();
    switch (g.below(10)) {
      case 0:
      case 1:
      case 2:
      case 3: {  // a polyline of 20 to 400 vertices, 2D or 3D
        const bool three_d = g.below(2) == 0;
        w.pair(0, "POLYLINE");
        w.pair(8, layer);
        w.pair(66, "1");
        w.pair(70, three_d ? "8" : "0");
        w.number(10, 0.0, 1);
        w.number(20, 0.0, 1);
        w.number(30, three_d ? 0.0 : 250.0 + 400.0 * g.uniform(), 3);
        double z = 300.0 + 500.0 * g.uniform();
        for (int v = 20 + g.below(380); v > 0; --v) {
          x += 30.0 * (g.uniform() - 0.3);
          y += 30.0 * (g.uniform() - 0.3);
          if (g.below(4) == 0) z -= 0.5;
          w.pair(0, "VERTEX");
          w.pair(8, layer);
          w.number(10, x, 4);
          w.number(20, y, 4);
          if (three_d) w.number(30, z, 4);
          w.pair(70, three_d ? "32" : "0");
        }
        w.pair(0, "SEQEND");
        w.pair(8, layer);
        break;
      }
      case 4:
      case 5:  // lines
        for (int i = 0; i < 20; ++i) {
          w.pair(0, "LINE");
          w.pair(8, layer);
          w.pair(62, "5");
          w.number(10, x, 4);
          w.number(20, y, 4);
          w.number(30, 0.0, 1);
          x += 40.0 * g.uniform();
          y += 40.0 * g.uniform();
          w.number(11, x, 4);
          w.number(21, y, 4);
          w.number(31, 0.0, 1);
        }
        break;
      case 6: {  // a spline with knots
        const int n = 8 + g.below(40);
        w.pair(0, "SPLINE");
        w.pair(8, layer);
        w.pair(70, "8");
        w.pair(71, "3");
        w.pair(72, std::to_string(n + 4));
        w.pair(73, std::to_string(n));
        for (int k = 0; k < n + 4; ++k) w.number(40, k, 1);
        for (int k = 0; k < n; ++k) {
          w.number(10, x + 25.0 * k, 4);
          w.number(20, y + 10.0 * g.uniform(), 4);
          w.number(30, 0.0, 1);
        }
        break;
      }
      case 7:  // block inserts with extended data
        for (int i = 0; i < 10; ++i) {
          w.pair(0, "INSERT");
          w.pair(8, layer);
          w.pair(2, "GAUGE");
          w.number(10, x + 100.0 * i, 3);
          w.number(20, y, 3);
          w.number(30, 0.0, 1);
          w.pair(1001, "SURVEY");
          for (int k = 0; k < 6; ++k) w.number(1040, g.uniform() * 100.0, 6);
        }
        break;
      case 8: {  // a lightweight polyline: skipped
        w.pair(0, "LWPOLYLINE");
        w.pair(8, layer);
        w.pair(90, "50");
        for (int v = 0; v < 50; ++v) {
          w.number(10, x + v, 4);
          w.number(20, y + v, 4);
        }
        break;
      }
      default:  // texts: skipped
        for (int i = 0; i < 5; ++i) {
          w.pair(0, "TEXT");
          w.pair(8, layer);
          w.number(10, x, 3);
          w.number(20, y, 3);
          w.number(40, 2.5, 1);
          w.pair(1, "LINE");
        }
        break;
    }
  }
  w.pair(0, "ENDSEC");
  w.pair(0, "EOF");
}

void write_command(const fs::path& dir) {
  hs::CommandFileWriter w((dir / "run.dxi").string());
  w.name("DXF             Input File   :", (dir / "drawing.dxf").string());
  w.name("VEC residual   Output File   :", (dir / "residual.vec").string());
  for (int k = 1; k <= 4; ++k) {
    w.name(hs::fmt_i(k, 4, 2) + " Layer     Output File   :", (dir / kLayers[k - 1]).string());
    w.line(std::string("Layer name  (12 characters)  :") + hs::pad(kLayers[k - 1], 12));
  }
  w.commit();
}

// The child: one whole batch run on the terminal console.
int run_case(const fs::path& dir, const std::string& name) {
  const double mb = static_cast<double>(fs::file_size(dir / "drawing.dxf")) / 1e6;
  std::FILE* saved = fdopen(dup(fileno(stdout)), "w");
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  hs::TerminalConsole con({(dir / "run.dxi").string()});
  hs::dxf_lines::DxfLinesState state;
  const auto t0 = Clock::now();
  const int status = hs::run_shell(hs::dxf_lines::make_dxf_lines_program(state), con);
  const double s = seconds_since(t0);
  const long peak_kb = peak_rss_kb();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::uint64_t out_bytes = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "drawing.dxf" && e.path().filename() != "run.dxi") out_bytes += fs::file_size(e.path());
  std::fprintf(saved, "%-14s %10.1f %10.1f %9.2f %10.1f %9.2f %10.1f %10.1f%s\n", name.c_str(), mb, out_bytes / 1e6, s,
               mb / s, cpu, mb / cpu, peak_kb / 1024.0, status == 0 ? "" : "  RUN FAILED");
  std::fclose(saved);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [child, keep, sizes] = hs::bench::parse_child_bench_options(argc, argv, 2, {20, 250});
  if (!child.empty()) return run_case(child[0], child[1]);
  const fs::path root = fs::temp_directory_path() / ("dxf_lines_bench_" + std::to_string(getpid()));
  std::printf("%-14s %10s %10s %9s %10s %9s %10s %10s\n", "case", "dxf_MB", "out_MB", "run_s", "MB/s", "cpu_s",
              "MB/cpu_s", "peak_MB");
  int failures = 0;
  for (int mb : sizes) {
    const std::string name = "drawing_" + std::to_string(mb) + "MB";
    const fs::path dir = root / name;
    fs::create_directories(dir);
    write_drawing(dir / "drawing.dxf", static_cast<std::uint64_t>(mb) * 1000000);
    write_command(dir);
    std::fflush(stdout);
    failures += spawn_self({argv[0], "--run", dir.string(), name}) != 0;
    if (!keep) fs::remove_all(dir);
  }
  if (keep) std::printf("drawings kept in %s\n", root.string().c_str());
  else fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
