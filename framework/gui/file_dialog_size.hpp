// The size of the console's file dialogs and the layout of their file list.
#pragma once

class QFileDialog;

namespace hs {

// A file dialog large enough that its list shows every column (name, size, type, date)
// without scrolling sideways; a smaller screen bounds it. Size, type and date take the width
// of their widest entry or heading, the name column all the rest of the list, its long names
// wrapped.
void size_file_dialog(QFileDialog& dlg);

}  // namespace hs
