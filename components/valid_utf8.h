// Text made fit for GTK, which takes UTF-8 alone: any other bytes in a label, a title or a
// message would be refused or cut short.
#ifndef QLX_COMPONENTS_VALID_UTF8_H_
#define QLX_COMPONENTS_VALID_UTF8_H_

#include <glib.h>

#include <string>
#include <string_view>

#include "glib_support/glib_ptr.h"

namespace qlx::components {

/// `text` itself when it is valid UTF-8; otherwise `text` with each invalid sequence replaced
/// by U+FFFD, as GLib repairs it.
inline std::string ValidUtf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  glib_support::GCharPtr repaired(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return repaired.get();
}

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_VALID_UTF8_H_
