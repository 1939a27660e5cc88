#include "framework/gui/windowed_console.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "framework/gui/dialog_engine.hpp"
#include "framework/gui/image_graphics.hpp"
#include "framework/gui/qt_text.hpp"
#include "framework/gui/window_fit.hpp"
#include "framework/run_shell.hpp"

namespace hs {

namespace {

constexpr int kTextColumns = 84;  // a text window shows this many columns unscrolled
constexpr int kFlushBacklog = 4096;  // lines waiting for the interface before the program waits

// The name column of a file list: a name wider than its column goes on as many lines as it
// needs, broken anywhere, rather than lose its middle, so names that differ only there
// (..._number_1_..., ..._number_2_...) stay apart. The row takes the height of its lines.
class WrappedNameDelegate : public QStyledItemDelegate {
 public:
  WrappedNameDelegate(QHeaderView* header, QObject* parent) : QStyledItemDelegate(parent), header_(header) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o = option;
    // The style wraps the text to the width of a valid rectangle: the column's.
    if (index.column() == 0 && header_) o.rect = QRect(0, 0, header_->sectionSize(0), std::max(o.rect.height(), 1));
    return QStyledItemDelegate::sizeHint(o, index);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(o, index);
    if (index.column() != 0) return;
    // A zero-width space after every character: the text wraps at the last one that fits.
    QString breakable;
    breakable.reserve(o->text.size() * 2);
    for (QChar c : std::as_const(o->text)) breakable.append(c).append(QChar(0x200B));
    o->text = breakable;
    o->features |= QStyleOptionViewItem::WrapText;
    o->textElideMode = Qt::ElideNone;
  }

 private:
  QPointer<QHeaderView> header_;
};

// A file dialog large enough that its list shows every column (name, size, type, date)
// without scrolling sideways; a smaller screen bounds it. Size, type and date take the width
// of their widest entry or heading, the name column all the rest of the list, its long names
// wrapped.
void size_file_dialog(QFileDialog& dlg) {
  dlg.setViewMode(QFileDialog::Detail);
  QSize size(960, 560);
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen && QGuiApplication::platformName() != "offscreen")
    size = size.boundedTo(screen->availableGeometry().size() * 0.9);
  dlg.resize(size);
  if (auto* list = dlg.findChild<QTreeView*>("treeView")) {
    QHeaderView* h = list->header();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::ResizeToContents);
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    list->setItemDelegate(new WrappedNameDelegate(h, list));
    list->setUniformRowHeights(false);
    // A wider or narrower name column changes the rows' heights.
    QObject::connect(h, &QHeaderView::sectionResized, list, [list](int section, int, int) {
      if (section == 0) QMetaObject::invokeMethod(list, [list] { list->doItemsLayout(); }, Qt::QueuedConnection);
    });
  }
}

QFont fixed_font() {
  for (const char* face : {"DejaVu Sans Mono", "Liberation Mono"}) {
    QFont f(face);
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSize(10);
    if (QFontInfo(f).fixedPitch()) return f;
  }
  return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// A text child window: first-column carriage control, '+' overprints the last line. Lines
// longer than the window (an error text naming a long path) wrap, anywhere if they must,
// rather than hide their end behind a horizontal scroll bar.
class TextWindow : public QPlainTextEdit {
 public:
  explicit TextWindow(const QFont& font) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setMaximumBlockCount(200000);
    setFont(font);
    set_colors(palette_color(15), palette_color(0));
  }
  void set_colors(const QColor& background, const QColor& text) {
    QPalette p = palette();
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Text, text);
    setPalette(p);
  }
  void set_background(const QColor& c) { set_colors(c, palette().color(QPalette::Text)); }
  void set_text_color(const QColor& c) { set_colors(palette().color(QPalette::Base), c); }

  void put_record(std::string_view record) {
    const bool overprint = !record.empty() && record[0] == '+';
    put(display_qstring(record.empty() ? record : record.substr(1)), overprint);
  }
  // Lines are kept back until settle(), so that a burst of lines and overprints costs one
  // change of the document.
  void put(const QString& text, bool overprint) {
    if (overprint && lines_ > 0) {
      if (pending_.isEmpty()) {
        pending_.push_back(document()->lastBlock().text());
        replace_last_ = true;
      }
      // Overprint: the new text covers the columns it spans; the rest of the line stays.
      QString& last = pending_.back();
      last = last.size() > text.size() ? text + last.mid(text.size()) : text;
    } else {
      if (pending_.isEmpty()) replace_last_ = lines_ == 0;  // the empty document's one block
      pending_.push_back(text);
      ++lines_;
    }
  }
  void clear_all() {
    document()->clear();
    lines_ = 0;
    pending_.clear();
  }
  // Writes the kept-back lines and shows the end of the text.
  void settle() {
    settle_text();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  }

 private:
  void settle_text() {
    if (pending_.isEmpty()) return;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    if (replace_last_) c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    else c.insertBlock();
    c.insertText(pending_.join('\n'));
    pending_.clear();
  }
  long long lines_ = 0;
  QStringList pending_;        // lines not yet in the document, the last one still open
  bool replace_last_ = false;  // pending_ begins with the document's last line
};

// Shows the picture of a graphics window: the part of the image the program draws in, at its
// own size when the window fits it. A window the user makes larger or smaller shows the
// picture drawn again at the scale that fits (its proportions kept, centred on the plot's
// white): lines, fills and text are painted afresh at the new size, never the first
// picture's pixels stretched.
class GraphicsView : public QWidget {
 public:
  explicit GraphicsView(const ImageGraphics& g) : g_(g) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  void set_picture(const QRect& r) {
    if (r == picture_) return;
    picture_ = r;
    updateGeometry();
  }
  const QRect& picture() const { return picture_; }
  QSize sizeHint() const override { return picture_.size(); }
  QSize minimumSizeHint() const override { return QSize(80, 60); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (size() == picture_.size() || picture_.isEmpty()) {
      p.drawImage(QPoint(0, 0), g_.image(), picture_);
      return;
    }
    p.fillRect(rect(), palette_color(15));
    const double scale = std::min(double(width()) / picture_.width(), double(height()) / picture_.height());
    if (!scaled_ || scaled_->scale() != scale) scaled_ = std::make_unique<ImageGraphics>(scale);
    g_.replay_into(*scaled_);
    const QRect shown = scaled_->scaled(picture_).intersected(scaled_->image().rect());
    p.drawImage(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), scaled_->image(), shown);
  }

 private:
  const ImageGraphics& g_;
  QRect picture_{0, 0, 640, 480};
  std::unique_ptr<ImageGraphics> scaled_;  // the picture drawn at the window's scale
};

struct GraphicsWindow {
  ImageGraphics g;
  QPointer<QMdiSubWindow> sub;
  GraphicsView* view = nullptr;
  // The picture: the viewports the program set since the window opened; before any, the
  // size asked for in text cells (or the whole image).
  QRect viewports;
  QSize text_size;
  QRect picture() const {
    QRect r = viewports.isNull() ? QRect(QPoint(0, 0), text_size.isEmpty() ? g.image().size() : text_size) : viewports;
    r = r.intersected(g.image().rect());
    return r.isEmpty() ? g.image().rect() : r;
  }
};

// The user's events of a dialog, queued by the interface thread for the program thread.
struct DialogEvent {
  int id = 0;
  int event = 0;
  bool abort = false;  // the frame was closed: end the run
};

struct EventQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<DialogEvent> q;
  void push(DialogEvent e) {
    {
      std::lock_guard<std::mutex> l(m);
      q.push_back(e);
    }
    cv.notify_one();
  }
  DialogEvent pop() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return !q.empty(); });
    DialogEvent e = q.front();
    q.pop_front();
    return e;
  }
  void clear() {
    std::lock_guard<std::mutex> l(m);
    q.clear();
  }
};

struct PendingLine {
  int unit;
  std::string text;
  bool plain;  // no carriage control (stdout lines)
};

}  // namespace

class Frame;

// ---- the console's inner state -------------------------------------------------------------------
struct WindowedConsole::Impl {
  Impl(std::vector<std::string> a, std::string t);
  ~Impl();

  bool on_gui_thread() const { return QThread::currentThread() == ctx->thread(); }

  // Runs f on the interface thread and returns its result; a run whose frame the user closed
  // ends here with a Stop.
  template <class F>
  auto gui(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (on_gui_thread()) return f();
    if (aborted.load()) cancel_run();
    std::exception_ptr error;
    // A call that was on its way when the user closed the frame shows nothing more.
    auto ended = [&] {
      if (aborted.load()) error = std::make_exception_ptr(Stop{StopKind::Cancel, {}});
      return aborted.load();
    };
    if constexpr (std::is_void_v<R>) {
      QMetaObject::invokeMethod(
          ctx.get(), [&] {
            if (ended()) return;
            try { f(); } catch (...) { error = std::current_exception(); }
          },
          Qt::BlockingQueuedConnection);
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<R> result;
      QMetaObject::invokeMethod(
          ctx.get(), [&] {
            if (ended()) return;
            try { result.emplace(f()); } catch (...) { error = std::current_exception(); }
          },
          Qt::BlockingQueuedConnection);
      if (error) std::rethrow_exception(error);
      return std::move(*result);
    }
  }
  // The same for the stop and for releasing a dialog: never throws, runs also after abort.
  template <class F>
  void gui_quiet(F&& f) noexcept {
    auto guarded = [&] {
      try { f(); } catch (...) {}
    };
    if (on_gui_thread()) guarded();
    else QMetaObject::invokeMethod(ctx.get(), guarded, Qt::BlockingQueuedConnection);
  }

  // ---- interface thread ----
  TextWindow* text_window(int unit);  // opened on first use
  void open_text(int unit, const QString& title);
  QSize area() const;
  int text_column_width() const;
  void arrange();
  void apply(const PendingLine& line);
  void flush();
  GraphicsWindow& graphics_window(int unit);
  GraphicsWindow& current_graphics() { return graphics_window(current_graphics_unit); }
  void refresh(GraphicsWindow& w);
  QWidget* modal_parent() const;
  int run_box(const QString& text, const QString& caption, int buttons, QMessageBox::Icon icon);
  std::optional<std::string> run_file_dialog(const FileDialogRequest& r);
  void program_ended(int status);
  bool close_requested();  // the frame's close box
  void abort();

  // ---- program thread ----
  void queue_line(int unit, std::string text, bool plain);

  std::vector<std::string> args;
  std::string title;
  std::unique_ptr<QObject> ctx;  // the interface thread's receiver of carried-over calls
  std::unique_ptr<Frame> frame;
  QMdiArea* mdi = nullptr;
  QLabel* status = nullptr;
  QFont text_font;
  std::map<int, TextWindow*> texts;
  int last_text = -1;
  std::map<int, std::unique_ptr<GraphicsWindow>> graphics_windows;
  int current_graphics_unit = kGraphicsUnit;
  std::unique_ptr<Graphics> graphics_proxy;

  std::thread program;
  std::atomic<bool> running{false}, aborted{false}, closed{false};
  std::atomic<int> exit_mode{static_cast<int>(ExitMode::Ask)};
  int status_code = 0;
  std::function<void()> on_closed;

  std::mutex pending_mutex;
  std::vector<PendingLine> pending;
  bool flush_posted = false;

  std::mutex queue_mutex;
  std::shared_ptr<EventQueue> active_queue;  // of the dialog in run_modal
};

class Frame : public QMainWindow {
 public:
  explicit Frame(WindowedConsole::Impl& impl) : impl_(impl) {}

 protected:
  // A window manager that placed the frame elsewhere, or gave it a taller title bar than
  // reckoned, may have put part of it off the screen: when it first shows, it comes back.
  void showEvent(QShowEvent* e) override {
    QMainWindow::showEvent(e);
    if (shown_ || QGuiApplication::platformName() == "offscreen") return;
    shown_ = true;
    QTimer::singleShot(0, this, [this] { keep_on_screen(*this); });
  }
  void closeEvent(QCloseEvent* e) override {
    if (impl_.close_requested()) e->accept();
    else e->ignore();
  }

 private:
  WindowedConsole::Impl& impl_;
  bool shown_ = false;
};

// ---- graphics on the interface thread ------------------------------------------------------------
namespace {

class WindowedGraphics : public Graphics {
 public:
  explicit WindowedGraphics(WindowedConsole::Impl& c) : c_(c) {}

  void open_unit(int unit, std::string_view title) override {
    c_.gui([&] {
      GraphicsWindow& w = c_.graphics_window(unit);
      w.g.open_unit(unit, title);
      w.viewports = QRect();
      w.text_size = QSize();
      c_.current_graphics_unit = unit;
      c_.refresh(w);
      w.sub->show();  // again, if the user had closed it
    });
  }
  // The window's size in text cells of 8 by 18 pixels.
  void set_unit_window_size(int unit, int rows, int cols) override {
    c_.gui([&] {
      GraphicsWindow& w = c_.graphics_window(unit);
      w.g.set_unit_window_size(unit, rows, cols);
      if (rows > 0 && cols > 0) w.text_size = QSize(cols * 8, rows * 18);
      c_.refresh(w);
    });
  }
  bool set_window_config(WindowConfig& config) override {
    return c_.gui([&] {
      GraphicsWindow& w = c_.current_graphics();
      bool ok = w.g.set_window_config(config);
      c_.refresh(w);
      return ok;
    });
  }
  WindowConfig get_window_config() const override {
    return c_.gui([&] { return c_.current_graphics().g.get_window_config(); });
  }
  void clear_screen(int area) override { draw([&](ImageGraphics& g) { g.clear_screen(area); }); }
  void set_viewport(int x1, int y1, int x2, int y2) override {
    c_.gui([&] {
      GraphicsWindow& w = c_.current_graphics();
      w.g.set_viewport(x1, y1, x2, y2);
      const QRect v(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
      w.viewports = w.viewports.isNull() ? v : w.viewports.united(v);
      c_.refresh(w);
    });
  }
  void set_window_coords(bool invert, double x1, double y1, double x2, double y2) override {
    draw([&](ImageGraphics& g) { g.set_window_coords(invert, x1, y1, x2, y2); });
  }
  void flood_fill(int x, int y, int border) override { draw([&](ImageGraphics& g) { g.flood_fill(x, y, border); }); }
  void set_color(int index) override { draw([&](ImageGraphics& g) { g.set_color(index); }); }
  void rectangle_world(int mode, double x1, double y1, double x2, double y2) override {
    draw([&](ImageGraphics& g) { g.rectangle_world(mode, x1, y1, x2, y2); });
  }
  void set_fill_mask(std::array<std::uint8_t, 8> mask) override {
    draw([&](ImageGraphics& g) { g.set_fill_mask(mask); });
  }
  int init_fonts() override {
    return c_.gui([&] { return c_.current_graphics().g.init_fonts(); });
  }
  int set_font(std::string_view d) override {
    return c_.gui([&] { return c_.current_graphics().g.set_font(d); });
  }
  void move_to_world(double x, double y) override { draw([&](ImageGraphics& g) { g.move_to_world(x, y); }); }
  void line_to_world(double x, double y) override { draw([&](ImageGraphics& g) { g.line_to_world(x, y); }); }
  void set_text_rotation(int t) override { draw([&](ImageGraphics& g) { g.set_text_rotation(t); }); }
  void out_text(std::string_view text) override { draw([&](ImageGraphics& g) { g.out_text(text); }); }
  void close_unit(int unit, std::string_view status) override {
    c_.gui([&] {
      auto it = c_.graphics_windows.find(unit);
      if (it == c_.graphics_windows.end()) return;
      QString s = QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size())).trimmed().toLower();
      if (s == "keep" || s.isEmpty()) return;  // the drawing stays until the frame closes
      delete it->second->sub.data();  // the view goes before the image it shows
      c_.graphics_windows.erase(it);
    });
  }

 private:
  template <class F>
  void draw(F&& f) {
    c_.gui([&] {
      GraphicsWindow& w = c_.current_graphics();
      f(w.g);
      w.view->update();
    });
  }
  WindowedConsole::Impl& c_;
};

// A dialog of the program: operations carried over to its widget; run_modal waits on the
// program thread for the user's events and runs the callbacks there.
class WindowedDialog : public Dialog {
 public:
  WindowedDialog(WindowedConsole::Impl& c, DialogWidget* w, std::shared_ptr<EventQueue> q)
      : c_(c), w_(w), queue_(std::move(q)) {}
  ~WindowedDialog() override {
    c_.gui_quiet([&] { delete w_.data(); });
  }

  void set_text(int id, std::string_view text) override {
    c_.gui([&] {
      if (w_) w_->set_text(id, display_qstring(text));
    });
  }
  std::string text(int id) const override {
    return c_.gui([&] { return w_ ? to_std(w_->text(id)) : std::string(); });
  }
  void set_logical(int id, bool value) override {
    c_.gui([&] {
      if (w_) w_->set_logical(id, value);
    });
  }
  bool logical(int id) const override {
    return c_.gui([&] { return w_ && w_->logical(id); });
  }
  void set_callback(int id, DialogCallback callback) override { callbacks_[id] = std::move(callback); }
  void enable(int id, bool enabled) override {
    c_.gui([&] {
      if (w_) w_->set_enabled(id, enabled);
    });
  }

  int run_modal(std::vector<int> closing_ids) override {
    if (c_.on_gui_thread()) throw std::logic_error("run_modal belongs on the program thread");
    queue_->clear();
    {
      std::lock_guard<std::mutex> l(c_.queue_mutex);
      c_.active_queue = queue_;
    }
    struct Close {
      WindowedDialog& d;
      ~Close() {
        {
          std::lock_guard<std::mutex> l(d.c_.queue_mutex);
          d.c_.active_queue.reset();
        }
        d.c_.gui_quiet([&] {
          if (d.w_) d.w_->hide();
        });
      }
    } close{*this};
    c_.gui([&] {
      if (!w_) return;
      w_->show();
      w_->raise();
      w_->activateWindow();
    });
    if (c_.aborted.load()) cancel_run();
    for (;;) {
      DialogEvent e = queue_->pop();
      if (e.abort) cancel_run();
      auto cb = callbacks_.find(e.id);
      if (cb != callbacks_.end() && cb->second) cb->second(*this, e.id, e.event);
      if (e.event == kEventClicked && std::find(closing_ids.begin(), closing_ids.end(), e.id) != closing_ids.end())
        return e.id;
    }
  }

 private:
  WindowedConsole::Impl& c_;
  QPointer<DialogWidget> w_;
  std::shared_ptr<EventQueue> queue_;
  std::map<int, DialogCallback> callbacks_;
};

}  // namespace

// ---- Impl --------------------------------------------------------------------------------------------
WindowedConsole::Impl::Impl(std::vector<std::string> a, std::string t)
    : args(std::move(a)), title(std::move(t)), ctx(std::make_unique<QObject>()) {
  text_font = fixed_font();
  frame = std::make_unique<Frame>(*this);
  frame->setWindowTitle(QString::fromStdString(title));
  mdi = new QMdiArea;
  mdi->setBackground(QColor(128, 128, 128));
  frame->setCentralWidget(mdi);
  QMenu* window_menu = frame->menuBar()->addMenu(QObject::tr("&Window"));
  window_menu->addAction(QObject::tr("&Cascade"), mdi, &QMdiArea::cascadeSubWindows);
  window_menu->addAction(QObject::tr("&Tile"), mdi, &QMdiArea::tileSubWindows);
  status = new QLabel;
  frame->statusBar()->addWidget(status, 1);
  // Room for the text column and a plot beside it; on a smaller screen the frame, its title
  // bar and borders included, stays within the screen's free area. Without a screen to fit
  // (offscreen) it keeps that size.
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen && QGuiApplication::platformName() != "offscreen")
    frame->setGeometry(frame_geometry_for(screen->availableGeometry()));
  else
    frame->resize(kFrameSize);
  graphics_proxy = std::make_unique<WindowedGraphics>(*this);
}

WindowedConsole::Impl::~Impl() {
  frame.reset();  // the windows and their views first, then the images they show
  graphics_windows.clear();
}

TextWindow* WindowedConsole::Impl::text_window(int unit) {
  auto it = texts.find(unit);
  if (it != texts.end()) return it->second;
  open_text(unit, unit == kMainWindow ? QString::fromStdString(title) : QString("Unit %1").arg(unit));
  return texts[unit];
}

// New child windows never hide one another: text windows share the left column, one above
// the other, and graphics windows stand to their right at the size of their pictures (at the
// frame's left when there is no text window), as far as the frame has room.
QSize WindowedConsole::Impl::area() const {
  if (QLayout* l = frame->layout()) l->activate();
  return mdi->viewport()->size().isEmpty() ? QSize(1340, 800) : mdi->viewport()->size();
}

int WindowedConsole::Impl::text_column_width() const {
  return QFontMetrics(text_font).horizontalAdvance(QString(kTextColumns, 'M')) + 40;
}

void WindowedConsole::Impl::arrange() {
  const QSize a = area();
  std::vector<QMdiSubWindow*> text_subs;
  std::vector<std::pair<QMdiSubWindow*, GraphicsView*>> graphics_subs;
  for (QMdiSubWindow* sub : mdi->subWindowList(QMdiArea::CreationOrder)) {
    if (sub->isHidden() || sub->isMaximized() || sub->isMinimized()) continue;
    if (dynamic_cast<TextWindow*>(sub->widget())) text_subs.push_back(sub);
    else if (auto* v = dynamic_cast<GraphicsView*>(sub->widget())) graphics_subs.emplace_back(sub, v);
  }
  // The frame a child window puts around its widget.
  auto chrome = [](QMdiSubWindow* sub) {
    if (QLayout* l = sub->layout()) l->activate();
    const QSize c = sub->size() - sub->widget()->size();
    return c.isValid() && !c.isEmpty() ? c : QSize(12, 36);
  };
  std::vector<QSize> outer;
  int graphics_width = 0;
  for (auto& [sub, view] : graphics_subs) {
    outer.push_back(view->picture().size() + chrome(sub));
    graphics_width += outer.back().width();
  }
  int x = 0;
  if (!text_subs.empty()) {
    // The text column gives way to the pictures down to a third of the frame; its lines wrap.
    const int w = std::min(text_column_width(), std::max(a.width() - graphics_width, a.width() / 3));
    const int n = static_cast<int>(text_subs.size());
    for (int i = 0; i < n; ++i) {
      const int top = i * a.height() / n, bottom = (i + 1) * a.height() / n;
      text_subs[i]->setGeometry(QRect(0, top, w, bottom - top));
    }
    x = w;
  }
  // Pictures that do not fit side by side share the room left, each scaled down.
  const int room = a.width() - x;
  for (std::size_t i = 0; i < graphics_subs.size(); ++i) {
    QSize size = outer[i];
    if (graphics_width > room && graphics_width > 0)
      size.setWidth(std::max(120, static_cast<int>(static_cast<long long>(size.width()) * room / graphics_width)));
    size = size.boundedTo(QSize(std::max(120, a.width() - x), a.height()));
    graphics_subs[i].first->setGeometry(QRect(QPoint(x, 0), size));
    x += size.width();
  }
}

void WindowedConsole::Impl::open_text(int unit, const QString& t) {
  last_text = unit;
  auto it = texts.find(unit);
  if (it != texts.end()) {  // the same window, shown again if the user had closed it
    it->second->parentWidget()->setWindowTitle(t);
    it->second->parentWidget()->show();
    return;
  }
  auto* w = new TextWindow(text_font);
  w->setObjectName(QString("text_window_%1").arg(unit));
  QMdiSubWindow* sub = mdi->addSubWindow(w);
  sub->setWindowTitle(t);
  sub->setAttribute(Qt::WA_DeleteOnClose, false);
  sub->show();
  texts[unit] = w;
  arrange();
}

void WindowedConsole::Impl::apply(const PendingLine& line) {
  TextWindow* w = text_window(line.unit);
  if (line.plain) w->put(display_qstring(line.text), false);
  else w->put_record(line.text);
}

void WindowedConsole::Impl::flush() {
  std::vector<PendingLine> lines;
  {
    std::lock_guard<std::mutex> l(pending_mutex);
    lines.swap(pending);
    flush_posted = false;
  }
  std::map<int, TextWindow*> touched;
  for (const PendingLine& line : lines) {
    apply(line);
    touched[line.unit] = texts[line.unit];
  }
  for (auto& [unit, w] : touched) w->settle();
}

void WindowedConsole::Impl::queue_line(int unit, std::string text, bool plain) {
  if (on_gui_thread()) {
    flush();
    apply(PendingLine{unit, std::move(text), plain});
    texts[unit]->settle();
    return;
  }
  if (aborted.load()) cancel_run();
  bool post = false, backlog = false;
  {
    std::lock_guard<std::mutex> l(pending_mutex);
    pending.push_back(PendingLine{unit, std::move(text), plain});
    post = !flush_posted;
    flush_posted = true;
    backlog = pending.size() > kFlushBacklog;
  }
  if (post) QMetaObject::invokeMethod(ctx.get(), [this] { flush(); }, Qt::QueuedConnection);
  if (backlog) gui([] {});  // let the interface catch up
}

GraphicsWindow& WindowedConsole::Impl::graphics_window(int unit) {
  auto it = graphics_windows.find(unit);
  if (it != graphics_windows.end() && it->second->sub) return *it->second;
  auto w = std::make_unique<GraphicsWindow>();
  w->view = new GraphicsView(w->g);
  w->view->set_picture(w->picture());
  w->view->setObjectName(QString("graphics_window_%1").arg(unit));
  w->sub = mdi->addSubWindow(w->view);
  w->sub->setAttribute(Qt::WA_DeleteOnClose, false);
  w->sub->setWindowTitle(QString("Graphics %1").arg(unit));
  w->sub->show();
  GraphicsWindow& ref = *w;
  graphics_windows[unit] = std::move(w);
  arrange();
  return ref;
}

void WindowedConsole::Impl::refresh(GraphicsWindow& w) {
  const QRect picture = w.picture();
  if (picture != w.view->picture()) {
    w.view->set_picture(picture);
    arrange();
  }
  w.view->update();
  if (w.sub) w.sub->setWindowTitle(QString::fromStdString(w.g.title()));
}

QWidget* WindowedConsole::Impl::modal_parent() const {
  if (QWidget* m = QApplication::activeModalWidget()) return m;
  return frame.get();
}

// Message boxes with the button sets and answer codes of the common dialog system:
// 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel;
// answers 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No.
int WindowedConsole::Impl::run_box(const QString& text, const QString& caption, int buttons, QMessageBox::Icon icon) {
  struct B {
    QMessageBox::StandardButton button;
    int code;
  };
  static const std::map<int, std::vector<B>> kSets = {
      {0, {{QMessageBox::Ok, kAnswerOk}}},
      {1, {{QMessageBox::Ok, kAnswerOk}, {QMessageBox::Cancel, kAnswerCancel}}},
      {2, {{QMessageBox::Abort, 3}, {QMessageBox::Retry, kAnswerRetry}, {QMessageBox::Ignore, 5}}},
      {3, {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}, {QMessageBox::Cancel, kAnswerCancel}}},
      {4, {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}}},
      {5, {{QMessageBox::Retry, kAnswerRetry}, {QMessageBox::Cancel, kAnswerCancel}}},
  };
  auto set = kSets.find(buttons);
  if (set == kSets.end()) set = kSets.find(0);
  QMessageBox box(modal_parent());
  box.setWindowTitle(caption);
  box.setText(text);
  box.setIcon(icon);
  QMessageBox::StandardButtons all;
  for (const B& b : set->second) all |= b.button;
  box.setStandardButtons(all);
  box.setDefaultButton(set->second.front().button);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const B& b : set->second)
    if (clicked && clicked == box.button(b.button)) return b.code;
  return set->second.back().code;  // closed without a button: the last (Cancel, No or OK)
}

std::optional<std::string> WindowedConsole::Impl::run_file_dialog(const FileDialogRequest& r) {
  QFileDialog dlg(modal_parent(), QString::fromStdString(r.title));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dlg.setFileMode(r.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!r.open) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  QStringList filters = qt_name_filters(r.filter);
  if (filters.isEmpty()) filters << "Tutti i File (*.*)";
  dlg.setNameFilters(filters);
  dlg.selectNameFilter(dlg.nameFilters().front());
  // The dialog collapses the blanks of its filter texts; the list shows them as given (the
  // caption's 25 columns). The filtering itself goes by position in the list.
  if (auto* types = dlg.findChild<QComboBox*>("fileTypeCombo"); types && types->count() == filters.size())
    for (int i = 0; i < filters.size(); ++i) types->setItemText(i, filters[i]);
  dlg.setDefaultSuffix(default_suffix(r.pattern));
  size_file_dialog(dlg);
  std::string pattern = r.pattern;
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  if (!pattern.empty()) dlg.selectFile(QString::fromStdString(pattern));
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dlg.selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
  return QFile::encodeName(files.front()).toStdString();
}

void WindowedConsole::Impl::program_ended(int code) {
  if (program.joinable()) program.join();
  status_code = code;
  running = false;
  if (aborted.load() || closed.load()) return;
  switch (static_cast<ExitMode>(exit_mode.load())) {
    case ExitMode::Close: frame->close(); break;
    case ExitMode::Keep: break;
    case ExitMode::Ask: {
      QMessageBox box(frame.get());
      box.setWindowTitle(QString::fromStdString(title));
      box.setText(QString("Program Terminated with exit code %1").arg(code));
      box.setInformativeText("Exit Window?");
      box.setIcon(QMessageBox::Question);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      if (box.exec() == QMessageBox::Yes) frame->close();
      break;
    }
  }
}

bool WindowedConsole::Impl::close_requested() {
  if (closed.load()) return true;
  if (running.load() && !aborted.load()) {
    int a = run_box("The program is still running.\nEnd it and close the window?", QString::fromStdString(title), 4,
                    QMessageBox::Warning);
    if (a != 6) return false;
    abort();
  }
  closed = true;
  if (on_closed) QMetaObject::invokeMethod(ctx.get(), [this] { if (on_closed) on_closed(); }, Qt::QueuedConnection);
  return true;
}

void WindowedConsole::Impl::abort() {
  aborted = true;
  std::lock_guard<std::mutex> l(queue_mutex);
  if (active_queue) active_queue->push(DialogEvent{0, 0, true});
}

// ---- WindowedConsole ------------------------------------------------------------------------------------
WindowedConsole::WindowedConsole(std::vector<std::string> args, std::string frame_title)
    : d_(std::make_unique<Impl>(std::move(args), std::move(frame_title))) {}

WindowedConsole::~WindowedConsole() {
  if (d_->running.load()) {
    d_->abort();
    wait_for_program();
  }
  if (d_->program.joinable()) d_->program.join();
}

QMainWindow* WindowedConsole::frame() const { return d_->frame.get(); }

void WindowedConsole::start(std::function<int(Console&)> body) {
  if (d_->running.load()) throw std::logic_error("a program is already running on this console");
  if (d_->program.joinable()) d_->program.join();
  d_->running = true;
  d_->status->setText("Running");
  d_->program = std::thread([this, body = std::move(body)] {
    int code = 1;
    try {
      code = body(*this);
    } catch (const Stop& s) {
      code = s.exit_status();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "error: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "error: unknown failure of the program thread\n");
    }
    Impl* d = d_.get();
    QMetaObject::invokeMethod(d->ctx.get(), [d, code] { d->program_ended(code); }, Qt::QueuedConnection);
  });
}

bool WindowedConsole::running() const { return d_->running.load(); }
int WindowedConsole::exit_status() const { return d_->status_code; }

int WindowedConsole::wait_for_program() {
  while (d_->running.load()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return d_->status_code;
}

void WindowedConsole::set_on_frame_closed(std::function<void()> handler) { d_->on_closed = std::move(handler); }
bool WindowedConsole::frame_closed() const { return d_->closed.load(); }

void WindowedConsole::open_text_window(int unit, std::string_view title) {
  d_->gui([&] { d_->open_text(unit, display_qstring(title)); });
}

void WindowedConsole::set_background_color(int index) {
  d_->gui([&] {
    if (d_->last_text >= 0) d_->text_window(d_->last_text)->set_background(palette_color(index));
  });
}

void WindowedConsole::set_text_color(int index) {
  d_->gui([&] {
    if (d_->last_text >= 0) d_->text_window(d_->last_text)->set_text_color(palette_color(index));
  });
}

void WindowedConsole::clear_window(int unit) {
  d_->gui([&] { d_->text_window(unit)->clear_all(); });
}

void WindowedConsole::write_line(int unit, std::string_view record) { d_->queue_line(unit, std::string(record), false); }

void WindowedConsole::write_stdout(std::string_view line) {
  std::cout << display_text(line) << std::endl;
  d_->queue_line(kMainWindow, std::string(line), true);
}

void WindowedConsole::set_exit_mode(ExitMode mode) { d_->exit_mode = static_cast<int>(mode); }

void WindowedConsole::finish(const Stop& stop) {
  d_->gui_quiet([&] {
    d_->flush();
    if (!stop.text.empty()) {
      TextWindow* w = d_->text_window(kMainWindow);
      w->put(display_qstring(stop.text), false);
      w->settle();
    }
    d_->status->setText("Finished");
    // The windows close at once: the error would go unread without its own box.
    if (stop.kind == StopKind::RunTime && static_cast<ExitMode>(d_->exit_mode.load()) == ExitMode::Close)
      d_->run_box(display_qstring(stop.text), QString::fromStdString(d_->title), kButtonsOk, QMessageBox::Critical);
  });
}

int WindowedConsole::message_box(std::string_view text, std::string_view caption, int buttons) {
  return d_->gui([&] {
    return d_->run_box(display_qstring(text), display_qstring(caption), buttons,
                       buttons == kButtonsOk ? QMessageBox::Information : QMessageBox::Warning);
  });
}

std::optional<std::string> WindowedConsole::file_dialog(const FileDialogRequest& request) {
  return d_->gui([&] { return d_->run_file_dialog(request); });
}

std::unique_ptr<Dialog> WindowedConsole::dialog_init(const DialogTemplate* tmpl) {
  if (!tmpl) return nullptr;
  auto queue = std::make_shared<EventQueue>();
  DialogWidget* w = d_->gui([&] {
    auto* dw = new DialogWidget(*tmpl, d_->frame.get());
    dw->on_event = [queue](int id, int event) { queue->push(DialogEvent{id, event, false}); };
    return dw;
  });
  return std::make_unique<WindowedDialog>(*d_, w, queue);
}

// A file opened under a blank name: the user picks it in an Open dialog of the console's own;
// without a choice the user may end the program or pick again.
std::string WindowedConsole::ask_for_blank_name(std::string_view purpose) {
  const std::string what = purpose.empty() ? std::string("a file") : std::string(purpose);
  for (;;) {
    std::optional<std::string> path = d_->gui([&]() -> std::optional<std::string> {
      QFileDialog dlg(d_->modal_parent(), QString::fromStdString("Choose " + what));
      dlg.setOption(QFileDialog::DontUseNativeDialog, true);
      dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
      dlg.setAcceptMode(QFileDialog::AcceptOpen);
      dlg.setFileMode(QFileDialog::AnyFile);  // outputs too: a name that does not exist yet
      dlg.setNameFilters({"Tutti i File (*)"});
      size_file_dialog(dlg);
      if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
      return QFile::encodeName(dlg.selectedFiles().front()).toStdString();
    });
    if (path && !path->empty()) return *path;
    int answer = d_->gui([&] {
      return d_->run_box(QString::fromStdString("No file was chosen for " + what + ".\nEnd the program?"),
                         QString::fromStdString(d_->title), 4, QMessageBox::Question);
    });
    if (answer == 6) cancel_run();
  }
}

std::vector<std::string> WindowedConsole::arguments() const { return d_->args; }

Graphics& WindowedConsole::graphics() { return *d_->graphics_proxy; }

// ---- the process ------------------------------------------------------------------------------------------

namespace {
bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// A local X display (":N"): its socket must answer, or Qt would abort the process.
bool x_socket_answers(const std::string& display) {
  if (display.empty() || display[0] != ':') return true;  // a remote display: let Qt try
  std::string number = display.substr(1, display.find('.') == std::string::npos ? std::string::npos : display.find('.') - 1);
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (bool abstract : {false, true}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::size_t off = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + off, path.c_str(), std::min(path.size(), sizeof(addr.sun_path) - off - 1));
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + off + path.size());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    ::close(fd);
    if (ok) return true;
  }
  return false;
}
}  // namespace

bool display_available() {
  if (set("QT_QPA_PLATFORM") || set("WAYLAND_DISPLAY")) return true;
  if (!set("DISPLAY")) return false;
  return x_socket_answers(std::getenv("DISPLAY"));
}

int run_windowed(const std::function<int(Console&)>& body, int argc, char** argv, bool pass_arguments,
                 const char* no_display_text) {
  if (!display_available()) {
    std::fputs(no_display_text, stderr);
    std::fputc('\n', stderr);
    return 1;
  }
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  std::string exe = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : std::string("hydrosuite");
  std::vector<std::string> args;
  if (pass_arguments)
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  WindowedConsole con(std::move(args), exe);
  con.set_on_frame_closed([] { QCoreApplication::quit(); });
  con.frame()->show();
  con.start(body);
  app.exec();
  return con.wait_for_program();
}

int run_windowed(const Program& program, int argc, char** argv) {
  return run_windowed([&program](Console& c) { return run_shell(program, c); }, argc, argv, true,
                      "no display: give a command file to run in batch");
}

}  // namespace hs
