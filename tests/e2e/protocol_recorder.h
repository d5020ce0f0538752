// A trace of what the X server's clients say about selections, taken by the server itself through
// its RECORD extension: no proxy stands between a program and the server, so the program runs
// exactly as it does on a desktop and the server's own clock times what happens.
#ifndef QLX_TESTS_E2E_PROTOCOL_RECORDER_H_
#define QLX_TESTS_E2E_PROTOCOL_RECORDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qlx::testing {

/// Codes of the core X protocol that the records are read by (checked against Xlib's headers,
/// which cannot be included beside GoogleTest: they define None).
namespace x_code {
inline constexpr int kUnmapWindow = 10;       ///< request
inline constexpr int kChangeProperty = 18;    ///< request
inline constexpr int kConvertSelection = 24;  ///< request
inline constexpr int kSendEvent = 25;         ///< request
inline constexpr int kButtonRelease = 5;      ///< event
inline constexpr int kSelectionRequest = 30;  ///< event
inline constexpr int kSelectionNotify = 31;   ///< event
}  // namespace x_code

/// One recorded piece of protocol.
struct ProtocolRecord {
  enum class Kind { kRequest, kEvent, kClientDied };
  Kind kind = Kind::kRequest;
  /// The client it belongs to (the request's sender, the event's receiver), as its resource id
  /// base: every window a client makes has an id with this base.
  unsigned long client = 0;
  /// The server's time in milliseconds.
  unsigned long server_time = 0;
  /// The request or the 32-byte event as sent, in this machine's byte order.
  std::vector<unsigned char> bytes;

  /// The request's major opcode, or the event's code without the sent-by-a-client bit.
  int Code() const;
  /// The 32-bit field at byte `offset`.
  std::uint32_t Card32(std::size_t offset) const;
};

struct RecorderConnections;

/// Records, for every client of the display named by DISPLAY (present and future): the
/// requests UnmapWindow and ChangeProperty to SendEvent (property, selection and send-event
/// requests), the
/// pointer-button and selection events they receive, and their ends. Throws std::runtime_error
/// when the display cannot be opened or has no RECORD extension.
class ProtocolRecorder {
 public:
  ProtocolRecorder();
  ~ProtocolRecorder();
  ProtocolRecorder(const ProtocolRecorder&) = delete;
  ProtocolRecorder& operator=(const ProtocolRecorder&) = delete;

  /// Ends the recording and returns everything recorded, in the server's order.
  std::vector<ProtocolRecord> Stop();

  /// The client (resource id base) that made `resource`, such as a window.
  unsigned long ClientOf(unsigned long resource) const { return resource & id_base_mask_; }
  /// The atom named `name`.
  unsigned long Atom(const std::string& name) const;

 private:
  std::unique_ptr<RecorderConnections> connections_;
  unsigned long id_base_mask_ = 0;
  bool stopped_ = false;
};

}  // namespace qlx::testing

#endif  // QLX_TESTS_E2E_PROTOCOL_RECORDER_H_
