// The desktop's selections as the memo fills them: the text forms offered, the serving of a
// request, the CLIPBOARD's shared text, and its hand-over to a clipboard manager when the
// program ends.
#ifndef QLX_MEMO_CLIPBOARD_H_
#define QLX_MEMO_CLIPBOARD_H_

#include <gtk/gtk.h>

#include <chrono>
#include <cstddef>
#include <string_view>

#include "memo/memo_text.h"

namespace qlx::memo::clipboard {

/// The forms text is offered in: UTF8_STRING and text/plain;charset=utf-8, both the text's own
/// bytes, and for older clients (Xt, Xaw, Motif) COMPOUND_TEXT, TEXT and STRING, converted when
/// asked for. With `storable`, also SAVE_TARGETS, which tells a clipboard manager that the owner
/// hands the text over when it ends. Free with gtk_target_table_free(table, count).
GtkTargetEntry* TextTargets(bool storable, int* count);

/// Answers a request for `text` (UTF-8) in the form `data` asks for (one of TextTargets), with
/// the bytes GTK 2 gives for it: STRING is Latin-1, a carriage return made a line feed, other
/// control characters than the tab and the line feed left out, characters above U+00FF as
/// escapes such as \u20ac; COMPOUND_TEXT is the same text as Xlib converts it (ISO 2022), refused
/// when a character is not in the locale's character set; TEXT is compound text where it can
/// be, else STRING. The requestor gets all of the text or, when the memory for a conversion or
/// for GTK's copy cannot be had or the answer is longer than G_MAXINT bytes, nothing: `data`
/// stays refused. Never aborts, never throws.
void Serve(GtkSelectionData* data, std::string_view text) noexcept;

/// Puts `share` on `clipboard` (CLIPBOARD) in the forms of TextTargets, to be handed to a
/// clipboard manager when the program ends (HandOver). The clipboard keeps the share until
/// another owner takes the selection. @return false when GTK refused the selection (the share
/// is then dropped).
bool Offer(GtkClipboard* clipboard, MemoText::Share share);

/// Whether this program's text is on the CLIPBOARD now.
bool Offering() noexcept;

/// How long HandOver waits at most for `bytes` of text: ten seconds, as GTK's own store gives,
/// plus a second for every 4 MiB.
std::chrono::seconds HandOverBound(std::size_t bytes) noexcept;

/// When the program's text is on the CLIPBOARD and a clipboard manager runs, asks the manager
/// to keep the text (UTF8_STRING only) and runs the event loop, serving its requests, until it
/// says it is done, HandOverBound has passed, or the manager has gone: the window that owns
/// CLIPBOARD_MANAGER, or one of the manager's windows that asked for the text, destroyed.
/// Returns at once otherwise. @return whether the manager answered.
bool HandOver();

}  // namespace qlx::memo::clipboard

#endif  // QLX_MEMO_CLIPBOARD_H_
