// Small conversions shared by the windowed console, the dialog engine and the graphics:
// the 16-colour palette, the system's byte strings to Qt strings and back, and the file
// dialogs' filter list.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace hs {

// The standard 16-colour order: 0 black, 2 green, 9 light blue, 10 light green, 12 light red,
// 15 bright white. Larger indexes wrap round the sixteen; negative ones are black.
QColor palette_color(int index);

// What a window shows for a record's text: 0xB2 becomes "²", a NUL a blank (display_text).
QString display_qstring(std::string_view text);

// A path or control text back to the system's bytes (UTF-8, the local encoding on Linux).
std::string to_std(const QString& text);

// The FileDialogFilter text ("<caption> (*.grd)|*.grd|Tutti i File (*.*)|*.*||") as the file
// dialog's name filters: one entry per pair, its text shown as given, with " (pattern)"
// added only when the text does not already end with it (Qt reads the patterns from there).
QStringList qt_name_filters(std::string_view filter_text);

// The default suffix for a pattern such as "*.mov" or "*.pit.qzk": "mov", "pit.qzk"; empty
// when the pattern has no fixed extension ("*.*", "*").
QString default_suffix(std::string_view pattern);

}  // namespace hs
