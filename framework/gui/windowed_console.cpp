#include "framework/gui/windowed_console.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/fields.hpp"
#include "framework/gui/dialog_engine.hpp"
#include "framework/gui/file_dialog_size.hpp"
#include "framework/gui/graphics_view.hpp"
#include "framework/gui/qt_text.hpp"
#include "framework/gui/text_window.hpp"
#include "framework/gui/window_fit.hpp"
#include "framework/gui/windowed_console_impl.hpp"
#include "framework/gui/windowed_dialog.hpp"
#include "framework/gui/windowed_graphics.hpp"
#include "framework/run_shell.hpp"

namespace hs {

namespace {

constexpr int kTextColumns = 84;      // a text window shows this many columns where there is room
constexpr int kMinTextColumns = 80;   // and never fewer to make room for a picture
constexpr int kFlushBacklog = 4096;  // lines waiting for the interface before the program waits

// The frame a child window puts around its widget.
QSize chrome(QMdiSubWindow* sub) {
  if (QLayout* l = sub->layout()) l->activate();
  const QSize c = sub->size() - sub->widget()->size();
  return c.isValid() && !c.isEmpty() ? c : QSize(12, 36);
}

}  // namespace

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
  graphics_proxy = make_windowed_graphics(*this);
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

// The width of a text child window that shows `columns` columns unwrapped: the glyphs, the
// document's margins and the cursor, the edit's frame, its vertical scroll bar (there as soon
// as the lines fill the window) and the child window's border.
int WindowedConsole::Impl::text_column_width(QMdiSubWindow* sub, int columns) const {
  auto* w = static_cast<TextWindow*>(sub->widget());
  const int glyphs = QFontMetrics(text_font).horizontalAdvance(QString(columns, 'M'));
  const int margins = 2 * static_cast<int>(std::ceil(w->document()->documentMargin())) + 1;
  const int edit = 2 * w->frameWidth() + w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w);
  return glyphs + margins + edit + chrome(sub).width();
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
  std::vector<QSize> outer;
  int graphics_width = 0;
  for (auto& [sub, view] : graphics_subs) {
    outer.push_back(view->picture().size() + chrome(sub));
    graphics_width += outer.back().width();
  }
  int x = 0;
  if (!text_subs.empty()) {
    // The text column gives way to the pictures down to 80 columns; in a frame too narrow for
    // that and a small picture beside it, down to what leaves each picture 120 pixels (or to a
    // third of the frame). Lines longer than the window wrap.
    const int pictures = static_cast<int>(graphics_subs.size());
    const int floor = pictures == 0 ? a.width() : std::max(a.width() / 3, a.width() - 120 * pictures);
    const int w = std::min(text_column_width(text_subs.front(), kTextColumns),
                           std::max(a.width() - graphics_width,
                                    std::min(text_column_width(text_subs.front(), kMinTextColumns), floor)));
    const int n = static_cast<int>(text_subs.size());
    for (int i = 0; i < n; ++i) {
      const int top = i * a.height() / n, bottom = (i + 1) * a.height() / n;
      text_subs[i]->setGeometry(QRect(0, top, w, bottom - top));
    }
    x = w;
  }
  // Pictures that do not fit side by side share the room left, each scaled down, its window
  // as much lower as narrower.
  const int room = a.width() - x;
  for (std::size_t i = 0; i < graphics_subs.size(); ++i) {
    QSize size = outer[i];
    if (graphics_width > room && graphics_width > 0) {
      size.setWidth(std::max(120, static_cast<int>(static_cast<long long>(size.width()) * room / graphics_width)));
      const QSize c = chrome(graphics_subs[i].first), picture = outer[i] - c;
      if (picture.width() > 0 && size.width() > c.width())
        size.setHeight(c.height() + static_cast<int>(static_cast<long long>(picture.height()) * (size.width() - c.width()) /
                                                     picture.width()));
    }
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
int WindowedConsole::Impl::run_box(const QString& text, const QString& caption, int buttons, QMessageBox::Icon icon,
                                   QPointer<QMessageBox>* open) {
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
  if (open) *open = &box;
  box.exec();
  if (open) *open = nullptr;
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
  // The user is being asked whether to end the run and close: the question no longer holds,
  // so it goes, and the frame closes as the user asked (close_requested goes on).
  if (close_question) {
    close_question->done(QDialog::Rejected);
    return;
  }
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
                    QMessageBox::Warning, &close_question);
    // A run that ended while the question was open withdrew it: nothing is left to end.
    if (running.load()) {
      if (a != 6) return false;
      abort();
    }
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
      std::fprintf(stderr, "error: %s\n", visible_text(e.what()).c_str());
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
    // A run-time error shows whatever control byte it still carries, as the terminal does;
    // a stop text is a window line like any other.
    const QString text = stop.kind == StopKind::RunTime ? QString::fromStdString(visible_text(stop.text))
                                                        : display_qstring(stop.text);
    if (!stop.text.empty()) {
      TextWindow* w = d_->text_window(kMainWindow);
      w->put(text, false);
      w->settle();
    }
    d_->status->setText("Finished");
    // The windows close at once: the error would go unread without its own box.
    if (stop.kind == StopKind::RunTime && static_cast<ExitMode>(d_->exit_mode.load()) == ExitMode::Close)
      d_->run_box(text, QString::fromStdString(d_->title), kButtonsOk, QMessageBox::Critical);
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
  return make_windowed_dialog(*d_, w, queue);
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
