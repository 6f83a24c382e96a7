#include "volume_index/mft_reader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/sync.h"

namespace marsolin::scanner::mft {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto k_look_before_sleeping = std::chrono::milliseconds(1);

// One-way, unbounded, first in first out; closed when its sender is gone.
template <class T>
class Channel {
 public:
  bool send(T value) {
    std::lock_guard lock(lock_);
    if (receiver_gone_) return false;
    queue_.push_back(std::move(value));
    wake_.notify_one();
    return true;
  }
  std::optional<T> receive() {
    std::unique_lock lock(lock_);
    // The two ends hand a buffer over about every quarter millisecond. A
    // sleeping receiver makes every send a wake-up through the system (a
    // server round trip under Wine), so it looks again for a short while
    // before it sleeps.
    lock.unlock();
    sync::poll_for(
        [&] {
          std::lock_guard look(lock_);
          return !queue_.empty() || sender_gone_;
        },
        k_look_before_sleeping);
    lock.lock();
    sync::wait_until(wake_, lock, [&] { return !queue_.empty() || sender_gone_; });
    return take(lock);
  }
  std::optional<T> try_receive() {
    std::unique_lock lock(lock_);
    return take(lock);
  }
  bool closed() {
    std::lock_guard lock(lock_);
    return sender_gone_ && queue_.empty();
  }
  void close_sender() {
    std::lock_guard lock(lock_);
    sender_gone_ = true;
    wake_.notify_all();
  }
  void close_receiver() {
    std::lock_guard lock(lock_);
    receiver_gone_ = true;
    queue_.clear();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (queue_.empty()) return std::nullopt;
    T v = std::move(queue_.front());
    queue_.pop_front();
    return v;
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<T> queue_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

// Bytes the read overwrites whole: left uncleared, so a large one comes
// straight from the system's zeroed pages without being touched first.
struct Buffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  explicit Buffer(std::size_t n) : bytes(std::make_unique_for_overwrite<std::uint8_t[]>(n)), size(n) {}
};
struct Filled {
  Buffer buffer;
  MftChunk chunk;
};

// Closes its ends of both channels however the thread ends.
struct Ends {
  Channel<Filled>& forward;
  Channel<Buffer>& back;
  bool reader;
  ~Ends() {
    if (reader) {
      forward.close_sender();
      back.close_receiver();
    } else {
      forward.close_receiver();
      back.close_sender();
    }
  }
};

std::uint64_t nanos(Clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// The pieces one chunk is read in: whole records, about 8 MiB. Under Wine
// every read call costs a fixed time, and every page a buffer touches for the
// first time costs too: of 1, 2, 4, 8 and 16 MiB, 8 MiB read the table
// fastest, with three such buffers well inside the scan's memory.
std::vector<MftChunk> read_pieces(const MftChunk& chunk, std::uint64_t record_size) {
  const std::uint64_t piece = std::max(record_size, k_read_piece_bytes - k_read_piece_bytes % record_size);
  std::vector<MftChunk> pieces;
  for (std::uint64_t done = 0; done < chunk.byte_length; done += piece) {
    pieces.push_back(
        {chunk.byte_offset + done, std::min(piece, chunk.byte_length - done), chunk.first_record + done / record_size});
  }
  return pieces;
}

Result<std::uint64_t> mft_reader_thread(const std::vector<MftChunk>& chunks, const VolumeDevice& device,
                                        std::uint64_t sector, std::uint64_t record_size, Channel<Filled>& forward,
                                        Channel<Buffer>& back) {
  Ends ends{forward, back, true};
  std::uint64_t read_ns = 0;
  std::size_t created = 0;
  for (const auto& whole : chunks) {
    for (const auto& chunk : read_pieces(whole, record_size)) {
      std::optional<Buffer> buffer;
      if (created < k_max_read_buffers) {
        buffer = back.try_receive();
        if (!buffer) {
          buffer.emplace(static_cast<std::size_t>(chunk.byte_length));
          ++created;
        }
      } else {
        buffer = back.receive();
        if (!buffer) return err("解析线程提前退出");
      }
      if (buffer->size < chunk.byte_length) buffer.emplace(static_cast<std::size_t>(chunk.byte_length));
      auto started = Clock::now();
      auto read = read_aligned(
          device, chunk.byte_offset,
          std::span<std::uint8_t>(buffer->bytes.get(), static_cast<std::size_t>(chunk.byte_length)), sector);
      read_ns += nanos(Clock::now() - started);
      if (!read) return err("读取 $MFT data run 失败: " + read.error());
      if (!forward.send({std::move(*buffer), chunk})) return read_ns;
    }
  }
  return read_ns;
}

struct Parsed {
  std::uint64_t parse_ns = 0;
  std::uint64_t records = 0;
  std::uint64_t unplaceable = 0;
  std::uint64_t first_unplaceable = 0;
};

Result<Parsed> mft_parser_thread(Channel<Filled>& forward, Channel<Buffer>& back, std::uint64_t record_size,
                                 const ProgressStep& step, const RecordVisitor& visit) {
  Ends ends{forward, back, false};
  Parsed out;
  std::vector<ParsedSlot> held;
  std::vector<MftExtension> extensions;
  auto hand_out = [&](ParsedSlot& parsed) {
    if (parsed.kind == ParsedSlot::Kind::record) {
      ++out.records;
      visit(parsed.record);
    } else if (parsed.kind == ParsedSlot::Kind::unplaceable) {
      if (out.unplaceable++ == 0) out.first_unplaceable = parsed.record.record_number;
    }
  };
  std::uint64_t slots = 0;
  while (auto message = forward.receive()) {
    auto started = Clock::now();
    Filled& f = *message;
    std::uint64_t count = f.chunk.byte_length / record_size;
    for (std::uint64_t i = 0; i < count; ++i) {
      std::span<std::uint8_t> slot(f.buffer.bytes.get() + i * record_size, static_cast<std::size_t>(record_size));
      ParsedSlot parsed = parse_record_slot(slot, f.chunk.first_record + i);
      switch (parsed.kind) {
        case ParsedSlot::Kind::held: held.push_back(std::move(parsed)); break;
        case ParsedSlot::Kind::extension: extensions.push_back(std::move(parsed.extension)); break;
        default: hand_out(parsed); break;
      }
      ++slots;
      if (slots % k_progress_step_slots == 0 && step && step(slots)) return err("扫描已取消");
    }
    out.parse_ns += nanos(Clock::now() - started);
    back.send(std::move(f.buffer));
  }
  auto started = Clock::now();
  std::sort(held.begin(), held.end(),
            [](const ParsedSlot& a, const ParsedSlot& b) { return a.record.record_number < b.record.record_number; });
  merge_extensions(held, extensions);
  for (auto& parsed : held) hand_out(parsed);
  out.parse_ns += nanos(Clock::now() - started);
  return out;
}

}  // namespace

Result<MftReadStats> read_mft_records(const NtfsVolume& volume, const ProgressStep& step, const RecordVisitor& visit) {
  auto chunks = split_mft_chunks(volume);
  if (!chunks) return std::move(chunks).take_error();
  MftReadStats output;
  output.fragment_count = volume.mft_extents.size();
  if (chunks->empty()) return output;
  if (!volume.device) return err("NTFS 卷未打开");

  Channel<Filled> forward;
  Channel<Buffer> back;
  std::optional<Result<std::uint64_t>> read_result;
  std::optional<Result<Parsed>> parse_result;
  bool reader_failed = false, parser_failed = false;

  std::thread reader, parser;
  try {
    reader = std::thread([&] {
      try {
        read_result =
            mft_reader_thread(*chunks, *volume.device, volume.bytes_per_sector, volume.record_size, forward, back);
      } catch (...) {
        reader_failed = true;
      }
    });
  } catch (const std::exception& e) {
    return err(std::string("无法启动 $MFT 读取线程: ") + e.what());
  }
  try {
    parser = std::thread([&] {
      try {
        parse_result = mft_parser_thread(forward, back, volume.record_size, step, visit);
      } catch (...) {
        parser_failed = true;
      }
    });
  } catch (const std::exception& e) {
    // Without a parser the reader ends once its buffers are not returned.
    forward.close_receiver();
    back.close_sender();
    reader.join();
    return err(std::string("无法启动 $MFT 解析线程: ") + e.what());
  }
  reader.join();
  parser.join();
  if (reader_failed) return err("读取 $MFT 线程异常退出");
  if (parser_failed) return err("解析 $MFT 线程异常退出");
  if (!*parse_result) return std::move(*parse_result).take_error();
  if (!*read_result) return std::move(*read_result).take_error();
  const Parsed& parsed = **parse_result;
  output.record_count = parsed.records;
  output.unplaceable_names = parsed.unplaceable;
  output.first_unplaceable_record = parsed.first_unplaceable;
  output.io_ms = **read_result / 1'000'000;
  output.parse_ms = parsed.parse_ns / 1'000'000;
  return output;
}

Result<MftReadOutput> read_mft_records(const NtfsVolume& volume, const ProgressStep& step) {
  MftReadOutput output;
  auto chunks = split_mft_chunks(volume);
  if (chunks && !chunks->empty() && volume.record_size != 0) {
    const MftChunk& last = chunks->back();
    output.mft_records.reserve(
        static_cast<std::size_t>((last.first_record + last.byte_length / volume.record_size) / 2));
  }
  auto stats = read_mft_records(volume, step, [&](MftRecord& r) { output.mft_records.push_back(std::move(r)); });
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
