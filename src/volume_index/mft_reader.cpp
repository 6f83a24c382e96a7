#include "volume_index/mft_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/sync.h"
#include "core/tasks.h"

namespace marsolin::scanner::mft {
namespace {

using Clock = std::chrono::steady_clock;
// Pieces are handed over about every two milliseconds. A sleeping thread
// makes every handover a wake-up through the system (a server round trip
// under Wine), so each side looks again for a short while before it sleeps,
// and a parse job stays that long for the next piece before it leaves.
constexpr auto k_look_before_sleeping = std::chrono::milliseconds(1);

std::uint64_t nanos(Clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// Bytes the read overwrites whole, reused for the whole table: left
// uncleared, so a large one comes straight from the system's zeroed pages
// without being touched first.
struct Buffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  explicit Buffer(std::size_t n) : bytes(std::make_unique_for_overwrite<std::uint8_t[]>(n)), size(n) {}
};

// Whole records of at most `bytes` (one record when a record is larger).
std::uint64_t whole_records(std::uint64_t bytes, std::uint64_t record_size) {
  return std::max(record_size, bytes - bytes % record_size);
}

// The pieces one chunk is read in: whole records, about 2 MiB. Under Wine
// a read costs little once it needs no round trip to the server, while every
// page a buffer touches for the first time costs a fault worth many pages of
// copying: smaller buffers, taken again as soon as they are parsed, read the
// table faster than 4 MiB ones.
std::vector<MftChunk> read_pieces(const MftChunk& chunk, std::uint64_t record_size, std::uint64_t piece_bytes) {
  const std::uint64_t piece = whole_records(piece_bytes, record_size);
  std::vector<MftChunk> pieces;
  for (std::uint64_t done = 0; done < chunk.byte_length; done += piece) {
    pieces.push_back(
        {chunk.byte_offset + done, std::min(piece, chunk.byte_length - done), chunk.first_record + done / record_size});
  }
  return pieces;
}

// What one part of a piece yields, kept until its turn to be handed out.
struct PartOutput {
  std::vector<MftRecord> records;  // complete in their slots, in slot order
  std::uint64_t left_out = 0;      // complete records the filter refused
  std::uint64_t unplaceable = 0;
  std::uint64_t first_unplaceable = 0;
  std::vector<ParsedSlot> held;  // completed once the whole table is read
  std::vector<MftExtension> extensions;
  std::uint64_t parse_ns = 0;
};

struct Piece {
  enum class State { reading, read, failed };
  Buffer buffer;
  MftChunk chunk;
  std::uint64_t slot_base = 0;  // record slots of the table before this piece
  std::uint64_t part_slots = 0;
  std::vector<PartOutput> parts;
  State state = State::reading;  // under the crew's lock
  std::string error;             // a failed read's text
  std::size_t claimed = 0;       // under the crew's lock
  std::atomic<std::size_t> done{0};
  Piece(Buffer b, const MftChunk& c, std::uint64_t base, std::uint64_t slots_per_part, std::uint64_t record_size)
      : buffer(std::move(b)), chunk(c), slot_base(base), part_slots(slots_per_part) {
    std::uint64_t slots = chunk.byte_length / record_size;
    parts.resize(static_cast<std::size_t>((slots + part_slots - 1) / part_slots));
  }
};

void parse_part(Piece& piece, std::size_t k, std::uint64_t record_size, const RecordFilter& keep) {
  auto started = Clock::now();
  PartOutput& out = piece.parts[k];
  const std::uint64_t slots = piece.chunk.byte_length / record_size;
  const std::uint64_t first = k * piece.part_slots, last = std::min(slots, first + piece.part_slots);
  // A filter lets few through: room grows with what it keeps.
  if (!keep) out.records.reserve(static_cast<std::size_t>(last - first));
  for (std::uint64_t i = first; i < last; ++i) {
    std::span<std::uint8_t> slot(piece.buffer.bytes.get() + i * record_size, static_cast<std::size_t>(record_size));
    ParsedSlot parsed = parse_record_slot(slot, piece.chunk.first_record + i);
    switch (parsed.kind) {
      case ParsedSlot::Kind::record:
        if (keep && !keep(parsed.record)) {
          ++out.left_out;
        } else {
          out.records.push_back(std::move(parsed.record));
        }
        break;
      case ParsedSlot::Kind::unplaceable:
        if (out.unplaceable++ == 0) out.first_unplaceable = parsed.record.record_number;
        break;
      case ParsedSlot::Kind::held: out.held.push_back(std::move(parsed)); break;
      case ParsedSlot::Kind::extension: out.extensions.push_back(std::move(parsed.extension)); break;
      case ParsedSlot::Kind::none: break;
    }
  }
  out.parse_ns = nanos(Clock::now() - started);
}

// Where each piece lies: its bytes and the record slots of the table before it.
struct PiecePlace {
  MftChunk chunk;
  std::uint64_t slot_base = 0;
};

// The pieces of one read between the readers, the parse jobs and the calling
// thread. Readers take pieces in table order, each with a buffer; a piece
// read is cut into parts for the jobs. Parse jobs hold the crew shared: one
// that starts after the read ended finds it stopped and leaves.
class Crew : public std::enable_shared_from_this<Crew> {
 public:
  Crew(std::vector<PiecePlace> plan, std::uint64_t record_size, std::uint64_t part_slots, unsigned helpers,
       std::size_t buffers, std::size_t pieces, unsigned readers, RecordFilter keep)
      : plan_(std::move(plan)),
        keep_(std::move(keep)),
        record_size_(record_size),
        part_slots_(part_slots),
        helpers_(helpers),
        max_buffers_(buffers),
        max_pieces_(pieces),
        readers_running_(readers) {}

  // Reader: the next piece to read into its buffer, in table order; nothing
  // once every piece was taken, a read failed, or the read was stopped.
  Piece* take_piece() {
    std::unique_lock lock(lock_);
    auto nothing_left = [&] { return stopped_ || read_failed_ || next_ == plan_.size(); };
    wait(lock, [&] {
      return nothing_left() || ((!free_.empty() || created_ < max_buffers_) && pieces_.size() < max_pieces_);
    });
    if (nothing_left()) return nullptr;
    const PiecePlace& place = plan_[next_];
    const auto bytes = static_cast<std::size_t>(place.chunk.byte_length);
    // A failure here (no memory) ends the reads; it must leave no piece
    // counted as being read, or the caller would wait for it.
    std::optional<Buffer> buffer;
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    } else {
      ++created_;
    }
    if (!buffer || buffer->size < bytes) buffer.emplace(bytes);  // left uncleared: touches nothing
    pieces_.push_back(
        std::make_unique<Piece>(std::move(*buffer), place.chunk, place.slot_base, part_slots_, record_size_));
    ++next_;
    ++reading_;
    return pieces_.back().get();
  }

  // Reader: after a reader failed outside its reads, no piece is taken.
  void stop_reading() {
    {
      std::lock_guard guard(lock_);
      read_failed_ = true;
    }
    changed_.notify_all();
  }

  // Reader: the piece is read (or its read failed); its parts go to the pool.
  void piece_read(Piece& piece, std::string error) {
    std::size_t jobs = 0;
    {
      std::lock_guard guard(lock_);
      --reading_;
      if (!error.empty()) {
        // Pieces after it are not handed out, as with one reader that stops.
        piece.state = Piece::State::failed;
        piece.error = std::move(error);
        read_failed_ = true;
      } else {
        piece.state = Piece::State::read;
        if (!stopped_) {
          unclaimed_ += piece.parts.size();
          std::size_t wanted = std::min<std::size_t>(helpers_, unclaimed_.load());
          if (wanted > active_jobs_) jobs = wanted - active_jobs_;
          active_jobs_ += jobs;
        }
      }
    }
    changed_.notify_all();
    for (std::size_t i = 0; i < jobs; ++i) {
      if (!tasks::worker_pool().post([crew = shared_from_this()] { crew->help(); })) {
        // The calling thread parses what no job takes.
        std::lock_guard guard(lock_);
        --active_jobs_;
      }
    }
  }

  void reader_ended() {
    {
      std::lock_guard guard(lock_);
      --readers_running_;
    }
    changed_.notify_all();
  }

  // Caller: the next piece in table order, once parsed whole; nothing when
  // every piece was handed out or the next one's read failed (`read_error`).
  Piece* next_piece() {
    Piece* piece = nullptr;
    {
      std::unique_lock lock(lock_);
      wait(lock,
           [&] { return pieces_.empty() ? readers_running_ == 0 : pieces_.front()->state != Piece::State::reading; });
      if (pieces_.empty()) return nullptr;
      piece = pieces_.front().get();
      if (piece->state == Piece::State::failed) {
        read_error_ = piece->error;
        return nullptr;
      }
    }
    while (parse_one(piece)) {}
    if (piece->done.load() < piece->parts.size()) {
      std::unique_lock lock(lock_);
      wait(lock, [&] { return piece->done.load() == piece->parts.size(); });
    }
    return piece;
  }

  // Caller: the piece was handed out; a buffer it still holds goes back.
  void release_piece() {
    std::unique_ptr<Piece> gone;
    {
      std::lock_guard guard(lock_);
      gone = std::move(pieces_.front());
      pieces_.pop_front();
      if (gone->buffer.bytes) free_.push_back(std::move(gone->buffer));
    }
    changed_.notify_all();
    // The lists keep their room for the parts to come: the heap gives back
    // what is freed, and every page taken again is a fault. The records'
    // names are freed outside the lock.
    std::vector<std::vector<MftRecord>> emptied;
    emptied.reserve(gone->parts.size());
    for (auto& part : gone->parts) {
      part.records.clear();
      emptied.push_back(std::move(part.records));
    }
    std::lock_guard guard(lock_);
    std::move(emptied.begin(), emptied.end(), std::back_inserter(spare_records_));
  }

  // Caller: no more pieces or parts are taken; returns once no piece is
  // being read or parsed, so nothing works on for a read that ended.
  void stop() {
    {
      std::lock_guard guard(lock_);
      stopped_ = true;
    }
    changed_.notify_all();
    std::unique_lock lock(lock_);
    wait(lock, [&] { return parsing_ == 0 && reading_ == 0; });
    pieces_.clear();
    free_.clear();
    spare_records_.clear();
  }

  bool failed() const { return failed_.load(); }
  // The failed read where the handing out stopped; empty when none.
  const std::string& read_error() const { return read_error_; }

 private:
  template <class Ready>
  void wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    lock.unlock();
    sync::poll_for(
        [&] {
          std::lock_guard look(lock_);
          return ready();
        },
        k_look_before_sleeping);
    lock.lock();
    sync::wait_until(changed_, lock, ready);
  }

  // Parses one part not yet taken, of `only` or else of the first piece
  // read that has one; false when there is none.
  bool parse_one(Piece* only) {
    Piece* piece = nullptr;
    std::size_t k = 0;
    {
      std::lock_guard guard(lock_);
      if (stopped_) return false;
      auto open = [](const Piece& p) { return p.state == Piece::State::read && p.claimed < p.parts.size(); };
      if (only) {
        if (open(*only)) piece = only;
      } else {
        for (auto& p : pieces_) {
          if (open(*p)) {
            piece = p.get();
            break;
          }
        }
      }
      if (!piece) return false;
      k = piece->claimed++;
      --unclaimed_;
      ++parsing_;
      if (!spare_records_.empty()) {
        piece->parts[k].records = std::move(spare_records_.back());
        spare_records_.pop_back();
      }
    }
    try {
      parse_part(*piece, k, record_size_, keep_);
    } catch (...) {
      failed_ = true;
    }
    {
      std::lock_guard guard(lock_);
      // The piece's records are out of its bytes: its buffer can take the
      // next piece while this one waits for its turn to be handed out.
      if (++piece->done == piece->parts.size()) free_.push_back(std::move(piece->buffer));
      --parsing_;
    }
    changed_.notify_all();
    return true;
  }

  // A job on the pool: parses parts as long as pieces keep coming.
  void help() {
    for (;;) {
      while (parse_one(nullptr)) {}
      sync::poll_for([&] { return unclaimed_.load() != 0 || stopped_.load(); }, k_look_before_sleeping);
      std::lock_guard guard(lock_);
      // Decided under the lock: a piece added now either finds this job
      // still counted and is taken by it, or counts it gone.
      if (stopped_ || unclaimed_.load() == 0) {
        --active_jobs_;
        return;
      }
    }
  }

  const std::vector<PiecePlace> plan_;
  const RecordFilter keep_;
  const std::uint64_t record_size_;
  const std::uint64_t part_slots_;
  const std::size_t helpers_;
  const std::size_t max_buffers_;
  const std::size_t max_pieces_;  // taken and not yet handed out: bounds the records held
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Piece>> pieces_;  // taken by a reader, not yet handed out, in table order
  std::vector<Buffer> free_;
  std::vector<std::vector<MftRecord>> spare_records_;  // emptied, their room kept
  std::size_t next_ = 0;                               // of the plan
  std::size_t created_ = 0;
  std::size_t reading_ = 0;
  unsigned readers_running_;
  std::atomic<std::size_t> unclaimed_{0};
  std::size_t active_jobs_ = 0;
  std::size_t parsing_ = 0;
  bool read_failed_ = false;
  std::string read_error_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failed_{false};
};

// Every piece of the table, in table order.
std::vector<PiecePlace> plan_pieces(const std::vector<MftChunk>& chunks, std::uint64_t record_size,
                                    std::uint64_t piece_bytes) {
  std::vector<PiecePlace> plan;
  std::uint64_t slots = 0;
  for (const auto& whole : chunks) {
    for (const auto& chunk : read_pieces(whole, record_size, piece_bytes)) {
      plan.push_back({chunk, slots});
      slots += chunk.byte_length / record_size;
    }
  }
  return plan;
}

// One reader: pieces as they come, until none is left; answers the time it
// spent inside its reads.
std::uint64_t read_pieces_into(Crew& crew, const VolumeDevice& device, std::uint64_t sector) {
  std::uint64_t read_ns = 0;
  while (Piece* piece = crew.take_piece()) {
    std::string error;
    auto started = Clock::now();
    try {
      auto read = read_aligned(
          device, piece->chunk.byte_offset,
          std::span<std::uint8_t>(piece->buffer.bytes.get(), static_cast<std::size_t>(piece->chunk.byte_length)),
          sector);
      if (!read) error = "读取 $MFT data run 失败: " + read.error();
    } catch (...) {
      error = "读取 $MFT 线程异常退出";
    }
    read_ns += nanos(Clock::now() - started);
    crew.piece_read(*piece, std::move(error));
  }
  return read_ns;
}

struct Parsed {
  std::uint64_t parse_ns = 0;
  std::uint64_t records = 0;
  std::uint64_t unplaceable = 0;
  std::uint64_t first_unplaceable = 0;
};

// On the calling thread: the parsed pieces in table order, each record to
// the visitor and the step after every 100,000 slots, exactly as one worker
// parsing slot after slot would.
Result<Parsed> hand_out(Crew& crew, std::uint64_t record_size, const ProgressStep& step, const RecordFilter& keep,
                        const RecordVisitor& visit) {
  Parsed out;
  std::vector<ParsedSlot> held;
  std::vector<MftExtension> extensions;
  auto count_unplaceable = [&](std::uint64_t count, std::uint64_t first) {
    if (count == 0) return;
    if (out.unplaceable == 0) out.first_unplaceable = first;
    out.unplaceable += count;
  };
  std::uint64_t next_step = k_progress_step_slots;
  // Runs the steps due once `slots` slots were looked at.
  auto steps_until = [&](std::uint64_t slots) {
    for (; next_step <= slots; next_step += k_progress_step_slots) {
      if (step && step(next_step)) return false;
    }
    return true;
  };
  while (Piece* piece = crew.next_piece()) {
    if (crew.failed()) return err("解析 $MFT 线程异常退出");
    auto started = Clock::now();
    for (auto& part : piece->parts) {
      for (auto& r : part.records) {
        if (!steps_until(piece->slot_base + (r.record_number - piece->chunk.first_record))) return err("扫描已取消");
        ++out.records;
        visit(r);
      }
      out.records += part.left_out;
      count_unplaceable(part.unplaceable, part.first_unplaceable);
      std::move(part.held.begin(), part.held.end(), std::back_inserter(held));
      std::move(part.extensions.begin(), part.extensions.end(), std::back_inserter(extensions));
      out.parse_ns += part.parse_ns;
    }
    if (!steps_until(piece->slot_base + piece->chunk.byte_length / record_size)) return err("扫描已取消");
    out.parse_ns += nanos(Clock::now() - started);
    crew.release_piece();
  }
  auto started = Clock::now();
  std::sort(held.begin(), held.end(),
            [](const ParsedSlot& a, const ParsedSlot& b) { return a.record.record_number < b.record.record_number; });
  merge_extensions(held, extensions);
  for (auto& parsed : held) {
    if (parsed.kind == ParsedSlot::Kind::record) {
      ++out.records;
      if (!keep || keep(parsed.record)) visit(parsed.record);
    } else if (parsed.kind == ParsedSlot::Kind::unplaceable) {
      count_unplaceable(1, parsed.record.record_number);
    }
  }
  out.parse_ns += nanos(Clock::now() - started);
  return out;
}

}  // namespace

unsigned default_parse_helpers() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1; }

unsigned default_readers() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 3u); }

Result<MftReadStats> read_mft_records(const NtfsVolume& volume, const ProgressStep& step, const RecordVisitor& visit,
                                      const ReadSpread& spread) {
  return read_mft_records(volume, step, RecordFilter(), visit, spread);
}

Result<MftReadStats> read_mft_records(const NtfsVolume& volume, const ProgressStep& step, const RecordFilter& keep,
                                      const RecordVisitor& visit, const ReadSpread& spread) {
  auto chunks = split_mft_chunks(volume);
  if (!chunks) return std::move(chunks).take_error();
  MftReadStats output;
  output.fragment_count = volume.mft_extents.size();
  if (chunks->empty()) return output;
  if (!volume.device) return err("NTFS 卷未打开");

  const std::uint64_t part_slots = whole_records(spread.part_bytes, volume.record_size) / volume.record_size;
  const unsigned readers = std::max(1u, spread.readers);
  // A buffer goes back once its piece is parsed; the pieces parsed and not
  // yet handed out are bounded apart, by what their records may hold.
  const std::size_t buffers = readers + 2;
  const std::size_t pieces = 2 * buffers;
  auto crew = std::make_shared<Crew>(plan_pieces(*chunks, volume.record_size, spread.read_bytes), volume.record_size,
                                     part_slots, spread.helpers, buffers, pieces, readers, keep);
  std::atomic<std::uint64_t> read_ns{0};
  std::atomic<bool> reader_failed{false};
  std::vector<std::thread> threads;
  std::string no_thread;
  for (unsigned i = 0; i < readers; ++i) {
    try {
      threads.emplace_back([&] {
        try {
          read_ns += read_pieces_into(*crew, *volume.device, volume.bytes_per_sector);
        } catch (...) {
          reader_failed = true;
          crew->stop_reading();
        }
        crew->reader_ended();
      });
    } catch (const std::exception& e) {
      crew->reader_ended();  // fewer readers read the same pieces
      no_thread = e.what();
    }
  }
  if (threads.empty()) return err("无法启动 $MFT 读取线程: " + no_thread);
  std::optional<Result<Parsed>> parse_result;
  try {
    parse_result = hand_out(*crew, volume.record_size, step, keep, visit);
  } catch (...) {
    parse_result = err("解析 $MFT 线程异常退出");
  }
  crew->stop();
  for (auto& t : threads) t.join();
  if (reader_failed) return err("读取 $MFT 线程异常退出");
  if (!*parse_result) return std::move(*parse_result).take_error();
  if (!crew->read_error().empty()) return err(crew->read_error());
  const Parsed& parsed = **parse_result;
  output.record_count = parsed.records;
  output.unplaceable_names = parsed.unplaceable;
  output.first_unplaceable_record = parsed.first_unplaceable;
  output.io_ms = read_ns.load() / 1'000'000;
  output.parse_ms = parsed.parse_ns / 1'000'000;
  return output;
}

Result<MftReadOutput> read_mft_records(const NtfsVolume& volume, const ProgressStep& step, const ReadSpread& spread) {
  MftReadOutput output;
  auto chunks = split_mft_chunks(volume);
  if (chunks && !chunks->empty() && volume.record_size != 0) {
    const MftChunk& last = chunks->back();
    output.mft_records.reserve(
        static_cast<std::size_t>((last.first_record + last.byte_length / volume.record_size) / 2));
  }
  auto stats = read_mft_records(
      volume, step, [&](MftRecord& r) { output.mft_records.push_back(std::move(r)); }, spread);
  if (!stats) return std::move(stats).take_error();
  static_cast<MftReadStats&>(output) = *stats;
  // Records completed from extension records came last.
  if (!std::is_sorted(output.mft_records.begin(), output.mft_records.end(),
                      [](const MftRecord& a, const MftRecord& b) { return a.record_number < b.record_number; })) {
    std::sort(output.mft_records.begin(), output.mft_records.end(),
              [](const MftRecord& a, const MftRecord& b) { return a.record_number < b.record_number; });
  }
  return output;
}

}  // namespace marsolin::scanner::mft
