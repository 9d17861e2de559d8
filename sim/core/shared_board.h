// SPDX-License-Identifier: GPL-2.0-or-later
// One board for every process of a user: a shared memory segment per
// board name holds the attribute values (a snapshot and a log of the writes
// since), who holds each streaming device's buffer, and which processes use
// the board. A process-shared robust lock guards it, so a process killed
// while holding it costs nothing but the write it was making.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace iiosim {

struct shared_segment;  // the mapped segment
struct cable_area;      // its transmit-to-receive path (core/shared_cable.h)

// What one context has taken in of the shared values.
struct board_view {
  std::uint64_t version = 0;           // the writes applied
  std::uint64_t snapshot_version = 0;  // the snapshot they started from
  std::uint64_t log_offset = 0;        // where the next record to apply begins
};

class shared_board {
 public:
  // Attaches to the board NAME of kind KIND ("ad9361", "pluto") and makes
  // this context one of its users. A board no live process uses starts
  // afresh from `initial()` (the state file or the power-on values, as text
  // of the state file's form), called under the board's lock.
  // `frozen` is set when the state file must be left alone.
  using initial_values = std::function<std::string(bool& frozen)>;
  // On failure: null, the message and the errno. A process whose file
  // size limit is below the segment's size cannot make one: where no other
  // process has made it, null with an empty message (a board of its own).
  static std::unique_ptr<shared_board> attach(const std::string& name, const std::string& kind,
                                              const initial_values& initial, std::string& error,
                                              int& error_number);
  ~shared_board();  // leaves the board; the last user removes the segment
  shared_board(const shared_board&) = delete;
  shared_board& operator=(const shared_board&) = delete;

  // True when writes came since `view` (one atomic load, no lock).
  bool changed_since(const board_view& view) const;

  // Held while a context catches up or writes.
  class lock {
   public:
    explicit lock(const shared_board& board);
    ~lock();
    lock(const lock&) = delete;
    lock& operator=(const lock&) = delete;

   private:
    const shared_board& board_;
  };

  // With the lock held: brings `view` up to date, calling `snapshot` when
  // it must start again from the snapshot and `record` for each write after.
  void catch_up(board_view& view, const std::function<void(std::string_view)>& snapshot,
                const std::function<void(std::string_view)>& record) const;
  // With the lock held and `view` up to date: adds one write. When the log
  // is full, `compacted()` (all values, this write included) becomes the new
  // snapshot. False when even that does not fit.
  bool append(board_view& view, std::string_view record, const std::function<std::string()>& compacted);

  // The state file is left alone when the process that started the board
  // found it damaged.
  bool state_frozen() const;

  // The board's cable and sample clock origin, for every process alike.
  cable_area& cable() const;

  // A streaming device's one buffer: 0, or -EBUSY while a live process
  // holds it. Devices are numbered by their place in the board's table.
  int claim_device(unsigned index);
  void release_device(unsigned index);

 private:
  shared_board() = default;
  shared_segment* segment_ = nullptr;
  std::string segment_name_;
  unsigned user_slot_ = 0;
};

// The segment's name for NAME of user UID ("/iiosim-UID-NAME").
std::string board_segment_name(unsigned uid, std::string_view name);

}  // namespace iiosim
