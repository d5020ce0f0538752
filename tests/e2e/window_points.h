// Points of the main window's client area where the end-to-end tests click, from the window's
// designed layout (positions and sizes are fixed, whatever the desktop's font).
#ifndef QLX_TESTS_E2E_WINDOW_POINTS_H_
#define QLX_TESTS_E2E_WINDOW_POINTS_H_

namespace qlx::testing {

inline constexpr int kFieldX = 120, kFieldY = 23;
inline constexpr int kShowEntryX = 120, kShowEntryY = 55;
inline constexpr int kShowArrowX = 215, kShowArrowY = 55;
inline constexpr int kScanX = 240, kScanY = 58;
inline constexpr int kListX = 397, kListY = 22;
inline constexpr int kCopyX = 485, kCopyY = 22;
inline constexpr int kAboutX = 397, kAboutY = 52;
inline constexpr int kQuitX = 485, kQuitY = 52;
inline constexpr int kMemoX = 250, kMemoY = 250;

}  // namespace qlx::testing

#endif  // QLX_TESTS_E2E_WINDOW_POINTS_H_
