// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/shared_board.h"

#include "core/process_id.h"
#include "core/shared_cable.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace iiosim {

namespace {

constexpr std::uint64_t kReady = 0x69696f73696d0002;  // also the layout's version
constexpr std::size_t kSnapshotBytes = 4 << 20;       // a state file's text with every value a full page
constexpr std::size_t kLogBytes = 1 << 20;
constexpr unsigned kUsers = 256;
constexpr unsigned kDevices = 32;

// One of two slots for a full text of the values. `version` is the board version the text stands
// for, `bytes` its length, since the text has no terminating zero.
struct snapshot_slot {
  std::uint64_t version;
  std::uint64_t bytes;
  char text[kSnapshotBytes];
};

}  // namespace

// Everything below `ready` changes only under `mutex`; `version` is also
// read without it, to see that nothing changed. A write is made so that a
// process dying at any point leaves the last complete write in force: the
// record or snapshot is written first, `version` (and `active`) last.
struct shared_segment {
  // Zero in a new segment, as ftruncate fills it with zeros. A process that opens the segment must
  // see kReady here before it may touch the mutex.
  std::atomic<std::uint64_t> ready;
  pthread_mutex_t mutex;
  char kind[16];
  std::uint32_t retired;  // the last user left and removed the name: open afresh
  // Set from the flag `initial` fills in when a fresh board starts, and handed out by
  // state_frozen.
  std::uint32_t frozen;
  std::atomic<std::uint64_t> version;  // writes since the segment was made
  std::uint32_t active;                // the snapshot in force
  process_id users[kUsers];
  process_id holders[kDevices];  // who holds each streaming device's buffer
  snapshot_slot snapshots[2];
  char log[kLogBytes];  // records of the writes after the active snapshot: 32-bit length, bytes
  cable_area cable;     // the transmitted stream and the sample clock's origin
};

namespace {

// The active snapshot's version is ahead of `version` only when its writer
// died between the two stores.
void make_consistent(shared_segment& segment) {
  // Example: a writer at version 7 fills the other slot as version 8, switches `active` and dies.
  // The snapshot is complete, so `version` is moved up to 8. Had it died before the switch, the
  // old slot would still be in force and nothing would change.
  const std::uint64_t snapshot = segment.snapshots[segment.active & 1].version;
  if (snapshot > segment.version.load()) segment.version.store(snapshot);
}

// EOWNERDEAD means the last owner died holding the mutex, and this caller now owns it. The data
// must be put right and the mutex marked consistent before the unlock, or the mutex becomes
// unusable for everyone.
void lock_segment(shared_segment& segment) {
  const int result = pthread_mutex_lock(&segment.mutex);
  if (result == EOWNERDEAD) {
    make_consistent(segment);
    pthread_mutex_consistent(&segment.mutex);
  }
}

// Writes into the slot not in force, so the active one stays whole until the switch. The log needs
// no clearing: a new snapshot version sends every reader back to offset 0. False, with nothing
// changed, when the text is too long. The caller holds the lock, or is the only one to know the
// segment.
bool publish_snapshot(shared_segment& segment, std::string_view text) {
  if (text.size() > kSnapshotBytes) return false;
  const std::uint32_t next = (segment.active & 1) ^ 1;
  snapshot_slot& slot = segment.snapshots[next];
  const std::uint64_t version = segment.version.load() + 1;
  slot.version = version;
  slot.bytes = text.size();
  std::memcpy(slot.text, text.data(), text.size());
  segment.active = next;
  segment.version.store(version, std::memory_order_release);
  return true;
}

// Polls about once a millisecond, for two seconds or somewhat more, then gives a last answer.
template <class Ready>
bool wait_for(Ready ready) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ready();
}

// Growing a file past the limit would also raise SIGXFSZ, which ends a
// process that did not ask for it.
bool may_make_segment() {
  // A limit that cannot be read counts as no limit.
  rlimit limit{};
  return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         limit.rlim_cur >= sizeof(shared_segment);
}

void os_error(const std::string& what, std::string& error, int& error_number) {
  // Taken first, because building the message may itself change errno.
  error_number = errno;
  error = what + ": " + std::strerror(error_number);
}

}  // namespace

// The uid keeps the boards of different users apart: user 1000 with board "lab" gets
// "/iiosim-1000-lab".
std::string board_segment_name(unsigned uid, std::string_view name) {
  return "/iiosim-" + std::to_string(uid) + "-" + std::string(name);
}

// Opens or creates the segment, checks it, then under its mutex drops dead users, starts a fresh
// board if nobody is left, and takes a user slot. `initial` runs with that mutex held, so other
// processes wait until the first values are in place.
std::unique_ptr<shared_board> shared_board::attach(const std::string& name, const std::string& kind,
                                                   const initial_values& initial, std::string& error,
                                                   int& error_number) {
  // The errno for failures that set only a message; os_error replaces it with the system's own.
  error_number = EINVAL;
  std::unique_ptr<shared_board> board(new shared_board);
  board->segment_name_ = board_segment_name(geteuid(), name);
  const char* path = board->segment_name_.c_str();
  const std::string shown = "board \"" + name + "\" (" + board->segment_name_ + ")";
  const self_id me = self();
  // A new attempt follows when the segment went away between two steps: its name vanished before
  // the open, or it was retired before the lock.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const bool may_make = may_make_segment();
    // O_EXCL lets exactly one process be the creator, which alone sizes the segment and sets up
    // its mutexes.
    int fd = may_make ? shm_open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    const bool creator = fd >= 0;
    if (!creator) {
      if (may_make && errno != EEXIST) return os_error(shown, error, error_number), nullptr;
      fd = shm_open(path, O_RDWR | O_CLOEXEC, 0);
      // No board exists and the file size limit forbids making one: null is returned with `error`
      // left as it was.
      if (fd < 0 && errno == ENOENT && !may_make) return nullptr;
      if (fd < 0 && errno == ENOENT) continue;  // its last user just removed it
      if (fd < 0) return os_error(shown, error, error_number), nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
      close(fd);
      return error = shown + ": not this user's board (owner or mode wrong)", nullptr;
    }
    if (creator && ftruncate(fd, sizeof(shared_segment)) != 0) {
      os_error(shown, error, error_number);
      // Without the name, later processes can create the segment anew and do not wait for a size
      // that never comes.
      shm_unlink(path);
      close(fd);
      return nullptr;
    }
    // The creator may be between shm_open and ftruncate, when the size is still 0.
    if (!creator && !wait_for([&] { return fstat(fd, &st) == 0 && st.st_size != 0; })) {
      close(fd);
      return error = shown + ": left unfinished by a process that died; remove it", nullptr;
    }
    // The creator is exempt because its `st` was read before ftruncate and still shows size 0.
    if (static_cast<std::size_t>(st.st_size) != sizeof(shared_segment) && !creator) {
      close(fd);
      return error = shown + ": not a board of this library; remove it", nullptr;
    }
    void* memory = mmap(nullptr, sizeof(shared_segment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (memory == MAP_FAILED) return os_error(shown, error, error_number), nullptr;
    auto* segment = static_cast<shared_segment*>(memory);
    if (creator) {
      pthread_mutexattr_t attributes;
      pthread_mutexattr_init(&attributes);
      // Both mutexes live in memory that several processes map, and a robust one reports its
      // owner's death where a plain one would block for ever.
      pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
      pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
      pthread_mutex_init(&segment->mutex, &attributes);
      pthread_mutex_init(&segment->cable.mutex, &attributes);
      pthread_mutexattr_destroy(&attributes);
      segment->ready.store(kReady, std::memory_order_release);
    } else if (!wait_for([&] { return segment->ready.load(std::memory_order_acquire) == kReady; })) {
      munmap(memory, sizeof(shared_segment));
      return error = shown + ": not a board of this library; remove it", nullptr;
    }
    lock_segment(*segment);
    // This process opened the segment before its last user removed the name. Newcomers can no
    // longer find this memory, so joining it would split the board in two.
    if (segment->retired != 0) {
      pthread_mutex_unlock(&segment->mutex);
      munmap(memory, sizeof(shared_segment));
      continue;
    }
    // A killed process never ran its destructor, so its entry is freed here. Another context of
    // this same process counts as a user.
    bool used = false;
    for (process_id& user : segment->users) {
      if (alive(user, me)) used = true;
      else user.pid = 0;
    }
    board->segment_ = segment;
    if (used && std::strncmp(segment->kind, kind.c_str(), sizeof segment->kind) != 0) {
      error = shown + " runs as a " + std::string(segment->kind, strnlen(segment->kind, sizeof segment->kind)) +
              " board, not " + kind;
      pthread_mutex_unlock(&segment->mutex);
      munmap(memory, sizeof(shared_segment));
      // With a null segment the destructor does nothing, as no user slot was taken and the memory
      // is already unmapped.
      board->segment_ = nullptr;
      return nullptr;
    }
    if (!used) {
      // Nobody uses it: a fresh board, whatever a killed last user left.
      for (process_id& holder : segment->holders) holder.pid = 0;
      start_cable(segment->cable);
      std::memset(segment->kind, 0, sizeof segment->kind);
      std::strncpy(segment->kind, kind.c_str(), sizeof segment->kind - 1);
      bool frozen = false;
      std::string text;
      board->segment_ = nullptr;  // not a user yet
      // No guard object holds the mutex or the mapping here, so both are released by hand before
      // the exception goes on.
      try {
        text = initial(frozen);
      } catch (...) {
        pthread_mutex_unlock(&segment->mutex);
        munmap(memory, sizeof(shared_segment));
        throw;
      }
      segment->frozen = frozen ? 1 : 0;
      if (!publish_snapshot(*segment, text)) {
        pthread_mutex_unlock(&segment->mutex);
        munmap(memory, sizeof(shared_segment));
        return error = shown + ": the values do not fit", nullptr;
      }
      board->segment_ = segment;
    }
    unsigned slot = 0;
    while (slot < kUsers && segment->users[slot].pid != 0) ++slot;
    if (slot == kUsers) {
      pthread_mutex_unlock(&segment->mutex);
      board->segment_ = nullptr;
      munmap(memory, sizeof(shared_segment));
      return error = shown + ": too many open contexts", nullptr;
    }
    // The slot search and this entry share one hold of the mutex, so no two contexts get the same
    // slot.
    take(segment->users[slot], me);
    board->user_slot_ = slot;
    pthread_mutex_unlock(&segment->mutex);
    return board;
  }
  return error = shown + ": could not be opened", nullptr;
}

// Frees its own entry before looking for others. `retired` is set and the name removed under the
// mutex, so a process already waiting in attach sees the mark and starts over.
shared_board::~shared_board() {
  if (segment_ == nullptr) return;
  lock_segment(*segment_);
  segment_->users[user_slot_].pid = 0;
  const self_id me = self();
  bool used = false;
  for (const process_id& user : segment_->users)
    if (alive(user, me)) used = true;
  if (!used) {
    // The next first user makes a fresh segment from the state file.
    segment_->retired = 1;
    shm_unlink(segment_name_.c_str());
  }
  pthread_mutex_unlock(&segment_->mutex);
  munmap(segment_, sizeof(shared_segment));
}

// Takes no lock, so it is cheap to ask often. The acquire load pairs with the release store that
// ends a write.
bool shared_board::changed_since(const board_view& view) const {
  return segment_->version.load(std::memory_order_acquire) != view.version;
}

shared_board::lock::lock(const shared_board& board) : board_(board) { lock_segment(*board.segment_); }

shared_board::lock::~lock() { pthread_mutex_unlock(&board_.segment_->mutex); }

// The caller holds the lock. Example: a view at version 5 on snapshot 3, with the board at 7,
// replays two records. If the active snapshot is now version 6, the view loads that text and
// replays one record from offset 0.
void shared_board::catch_up(board_view& view, const std::function<void(std::string_view)>& snapshot,
                            const std::function<void(std::string_view)>& record) const {
  const shared_segment& segment = *segment_;
  const std::uint64_t version = segment.version.load(std::memory_order_acquire);
  if (view.version == version) return;
  const snapshot_slot& slot = segment.snapshots[segment.active & 1];
  if (view.snapshot_version != slot.version || view.version < slot.version || view.version > version) {
    snapshot(std::string_view(slot.text, slot.bytes));
    view = {slot.version, slot.version, 0};
  }
  while (view.version < version) {
    std::uint32_t bytes = 0;
    if (view.log_offset + sizeof bytes > kLogBytes) break;
    // Copied bytewise because records have any length, so a length field may lie at an unaligned
    // offset.
    std::memcpy(&bytes, segment.log + view.log_offset, sizeof bytes);
    if (view.log_offset + sizeof bytes + bytes > kLogBytes) break;
    record(std::string_view(segment.log + view.log_offset + sizeof bytes, bytes));
    view.log_offset += sizeof bytes + bytes;
    ++view.version;
  }
  view.version = version;
}

// The caller holds the lock and has caught up, since the view's offset is taken as the end of the
// log. A 10-byte record at offset 100 moves the end to 114.
bool shared_board::append(board_view& view, std::string_view record, const std::function<std::string()>& compacted) {
  shared_segment& segment = *segment_;
  const std::uint32_t bytes = static_cast<std::uint32_t>(record.size());
  if (view.log_offset + sizeof bytes + record.size() <= kLogBytes) {
    std::memcpy(segment.log + view.log_offset, &bytes, sizeof bytes);
    std::memcpy(segment.log + view.log_offset + sizeof bytes, record.data(), record.size());
    view.log_offset += sizeof bytes + record.size();
    view.version = segment.version.load() + 1;
    // Only this store makes the record count. If the writer dies before it, the next append writes
    // over the same place.
    segment.version.store(view.version, std::memory_order_release);
    return true;
  }
  // The log is full. The record itself is not written, so the compacted text has to include its
  // change.
  if (!publish_snapshot(segment, compacted())) return false;
  view = {segment.version.load(), segment.version.load(), 0};
  return true;
}

cable_area& shared_board::cable() const { return segment_->cable; }

bool shared_board::state_frozen() const { return segment_->frozen != 0; }

// A live holder means -EBUSY, even if it is this same process; a dead one is replaced. An index
// beyond the table gets 0 and nothing is recorded.
int shared_board::claim_device(unsigned index) {
  if (index >= kDevices) return 0;
  const lock held(*this);
  const self_id me = self();
  process_id& holder = segment_->holders[index];
  if (alive(holder, me)) return -EBUSY;
  take(holder, me);
  return 0;
}

void shared_board::release_device(unsigned index) {
  if (index >= kDevices) return;
  const lock held(*this);
  const self_id me = self();
  process_id& holder = segment_->holders[index];
  // The start time is compared too, so an entry of an earlier process with the same pid is left
  // alone.
  if (holder.pid.load() == me.pid && holder.start.load() == me.start) holder.pid = 0;
}

}  // namespace iiosim
