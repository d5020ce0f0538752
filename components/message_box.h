// The flags and results of a message box, shared by the application, which offers the box, and
// the dialog that shows it.
#ifndef QLX_COMPONENTS_MESSAGE_BOX_H_
#define QLX_COMPONENTS_MESSAGE_BOX_H_

namespace qlx::components {

/// MessageBox flags. 0 (MB_OK) is the plain box: an information icon and one OK button.
inline constexpr int MB_OK = 0x00;
/// OK (the default button) and Cancel.
inline constexpr int MB_OKCANCEL = 0x01;
/// An error icon instead of the information icon.
inline constexpr int MB_ICONERROR = 0x10;

/// MessageBox results.
inline constexpr int IDOK = 1;
/// Cancel, Escape or the dialog's close box.
inline constexpr int IDCANCEL = 2;

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_MESSAGE_BOX_H_
