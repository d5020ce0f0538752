/*
 * Records selected X requests, events and client ends through the server's RECORD extension and
 * hands them back as a list. The constructor sets up a recording context on one connection and
 * enables it on a second, so the recorded stream never mixes with ordinary requests. The data then
 * waits until Stop disables the context and drains the second connection, with Xlib passing each
 * piece to Collect. Both sides share RecorderConnections, where Collect appends records and sets
 * the flag that ends Stop's loop.
 */
#include "tests/e2e/protocol_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <byteswap.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qlx::testing {

// The header repeats these numbers by hand, so a mismatch stops the build instead of making tests
// misread records.
static_assert(x_code::kChangeProperty == X_ChangeProperty);
static_assert(x_code::kConvertSelection == X_ConvertSelection);
static_assert(x_code::kButtonRelease == ButtonRelease);
static_assert(x_code::kSelectionRequest == SelectionRequest);
static_assert(x_code::kSelectionNotify == SelectionNotify);

struct RecorderConnections {
  // RECORD sends what it records over a connection of its own, which does nothing else; the
  // context is made and ended over the other.
  Display* control = nullptr;
  Display* data = nullptr;
  XRecordContext context = 0;
  std::vector<ProtocolRecord> records;
  // Set by Collect at the end-of-data piece; Stop waits for it.
  bool ended = false;

  // Copes with a half-built object, as when the constructor throws. The context goes first because
  // freeing it needs the control connection open.
  ~RecorderConnections() {
    if (context != 0) XRecordFreeContext(control, context);
    if (data != nullptr) XCloseDisplay(data);
    if (control != nullptr) XCloseDisplay(control);
  }
};

namespace {

// Called by Xlib for each piece of recorded data, with the recorder's connections.
void Collect(XPointer closure, XRecordInterceptData* data) {
  auto* connections = reinterpret_cast<RecorderConnections*>(closure);
  ProtocolRecord record;
  record.client = data->id_base;
  record.server_time = data->server_time;
  bool keep = true;
  switch (data->category) {
    case XRecordFromClient:
      record.kind = ProtocolRecord::Kind::kRequest;
      break;
    case XRecordFromServer:
      record.kind = ProtocolRecord::Kind::kEvent;
      break;
    case XRecordClientDied:
      record.kind = ProtocolRecord::Kind::kClientDied;
      break;
    case XRecordEndOfData:
      connections->ended = true;
      keep = false;
      break;
    // Other categories, such as the start-of-data notice, are dropped.
    default:
      keep = false;
  }
  if (keep) {
    // RECORD counts data in 4-byte units, so a 32-byte event arrives with a length of 8.
    record.bytes.assign(data->data, data->data + data->data_len * 4);
    // Requests come in their sender's byte order: turn the 32-bit fields this machine's way.
    if (data->client_swapped && record.kind == ProtocolRecord::Kind::kRequest) {
      // Starts at 4 because the first word holds single bytes and a 16-bit length, not a 32-bit
      // field; the opcode in byte 0 reads the same in either order.
      for (std::size_t i = 4; i + 4 <= record.bytes.size(); i += 4) {
        std::uint32_t value;
        std::memcpy(&value, &record.bytes[i], 4);
        value = bswap_32(value);
        std::memcpy(&record.bytes[i], &value, 4);
      }
    }
    connections->records.push_back(std::move(record));
  }
  // Every piece is freed here, kept or not; the record holds its own copy of the bytes.
  XRecordFreeData(data);
}

}  // namespace

// An event sent by a client has the top bit set: 0x9f becomes 31, SelectionNotify. A record
// without bytes gives -1.
int ProtocolRecord::Code() const { return bytes.empty() ? -1 : bytes[0] & 0x7f; }

// A field that would run past the end reads as 0, so callers cannot tell it from a real zero. In a
// 32-byte event the last valid offset is 28.
std::uint32_t ProtocolRecord::Card32(std::size_t offset) const {
  if (offset + 4 > bytes.size()) return 0;
  std::uint32_t value;
  std::memcpy(&value, &bytes[offset], 4);
  return value;
}

ProtocolRecorder::ProtocolRecorder() : connections_(std::make_unique<RecorderConnections>()) {
  RecorderConnections& c = *connections_;
  c.control = XOpenDisplay(nullptr);
  c.data = XOpenDisplay(nullptr);
  if (c.control == nullptr || c.data == nullptr) {
    throw std::runtime_error("the recorder cannot open the display");
  }
  int major = 0;
  int minor = 0;
  if (!XRecordQueryVersion(c.control, &major, &minor)) {
    throw std::runtime_error("the X server has no RECORD extension");
  }
  // With a mask of 0xffe00000, for example, window 0x02a00007 belongs to client 0x02a00000, the
  // form in which Collect stores a record's client.
  id_base_mask_ = XRecordIdBaseMask(c.control);

  XRecordRange* selection_traffic = XRecordAllocRange();
  XRecordRange* buttons = XRecordAllocRange();
  if (selection_traffic == nullptr || buttons == nullptr) throw std::bad_alloc();
  // Ranges include both ends, so this covers opcodes 18 to 25, ConvertSelection (24) among them.
  selection_traffic->core_requests = {X_ChangeProperty, X_SendEvent};
  selection_traffic->delivered_events = {SelectionClear, SelectionNotify};
  selection_traffic->client_died = True;
  buttons->delivered_events = {ButtonPress, ButtonRelease};
  // The request that takes a window off the screen.
  XRecordRange* unmaps = XRecordAllocRange();
  if (unmaps == nullptr) throw std::bad_alloc();
  unmaps->core_requests = {X_UnmapWindow, X_UnmapWindow};
  XRecordRange* ranges[] = {selection_traffic, buttons, unmaps};
  XRecordClientSpec clients = XRecordAllClients;
  c.context = XRecordCreateContext(c.control, XRecordFromServerTime, &clients, 1, ranges, 3);
  XFree(selection_traffic);
  XFree(buttons);
  XFree(unmaps);
  if (c.context == 0) throw std::runtime_error("the recording context was refused");
  // The server must have made the context before the other connection names it, since requests on
  // separate connections have no fixed order.
  XSync(c.control, False);

  // Recorded data waits in the data connection until Stop reads it.
  if (!XRecordEnableContextAsync(c.data, c.context, &Collect, reinterpret_cast<XPointer>(&c))) {
    throw std::runtime_error("the recording could not start");
  }
  // The server starts recording once it has the request.
  XFlush(c.data);
  XSync(c.control, False);
}

// Stop may throw, and an exception must not leave a destructor.
ProtocolRecorder::~ProtocolRecorder() {
  if (!stopped_) {
    try {
      Stop();
    } catch (...) {
      // The display is gone already: nothing more to read.
    }
  }
}

std::vector<ProtocolRecord> ProtocolRecorder::Stop() {
  RecorderConnections& c = *connections_;
  if (stopped_) return c.records;
  // Set before anything can throw, so a later call returns what was gathered instead of ending the
  // context twice.
  stopped_ = true;
  XRecordDisableContext(c.control, c.context);
  XSync(c.control, False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!c.ended && std::chrono::steady_clock::now() < deadline) {
    XRecordProcessReplies(c.data);
    // Checked again so that a finished recording does not wait out another poll of up to 50 ms.
    if (c.ended) break;
    pollfd wait{ConnectionNumber(c.data), POLLIN, 0};
    poll(&wait, 1, 50);
  }
  if (!c.ended) throw std::runtime_error("the recording did not end");
  return c.records;
}

// Creates the atom if the server lacks it. It uses the control connection, which stays open after
// Stop.
unsigned long ProtocolRecorder::Atom(const std::string& name) const {
  return XInternAtom(connections_->control, name.c_str(), False);
}

}  // namespace qlx::testing
