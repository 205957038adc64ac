#include "logo/cramfsdata.h"

#include "logo/blockdeflater.h"
#include "logo/cramfsformat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <zlib.h>

namespace {

// Room for one compressed block: compressBound(4096) rounded up to a multiple of 8.
constexpr std::size_t kSlot = 4112;
// Blocks between the reader and the image file: 8 MiB of compressed output at most.
constexpr std::size_t kRingBlocks = 2048;
constexpr std::size_t kBlocksPerClaim = 4;
// File contents held while their blocks wait to be compressed (one file may pass it alone).
constexpr std::size_t kMaxContentInFlight = 24u << 20;
constexpr std::size_t kWriteBuffer = 1u << 20;
constexpr std::size_t kCompareChunk = 1u << 20;

bool pwriteAll(int fd, const std::uint8_t *data, std::size_t length, std::uint64_t offset)
{
    while (length > 0) {
        const ssize_t n = pwrite(fd, data, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// Reads up to size bytes from the file's current position; the count read.
std::size_t readUpTo(int fd, std::uint8_t *out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

// Reads exactly size bytes from the start of the file: a file that shrank since the
// scan would otherwise be stored with bytes it does not have.
bool readFilePrefix(const std::string &path, std::uint32_t size, std::vector<std::uint8_t> &out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.resize(size);
    const bool ok = readUpTo(fd, out.data(), size) == size;
    close(fd);
    return ok;
}

// Compares a file's first bytes with content a slice at a time, so an earlier file is
// never held whole a second time.
bool fileStartsWith(const std::string &path, const std::vector<std::uint8_t> &content)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> slice(std::min(kCompareChunk, content.size()));
    bool same = true;
    for (std::size_t at = 0; same && at < content.size(); at += slice.size()) {
        const std::size_t n = std::min(slice.size(), content.size() - at);
        same = readUpTo(fd, slice.data(), n) == n && std::memcmp(slice.data(), content.data() + at, n) == 0;
    }
    close(fd);
    return same;
}

std::size_t contentHash(const std::vector<std::uint8_t> &content)
{
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char *>(content.data()), content.size()));
}

// Appends to the image through one buffer; bytes already flushed can still be patched.
class ImageWriter
{
public:
    ImageWriter(int fd, std::uint64_t start) : m_fd(fd), m_bufferStart(start) { m_buffer.reserve(kWriteBuffer * 2); }

    std::uint64_t position() const { return m_bufferStart + m_buffer.size(); }

    bool append(const std::uint8_t *data, std::size_t length)
    {
        m_buffer.insert(m_buffer.end(), data, data + length);
        return m_buffer.size() < kWriteBuffer || flush();
    }
    bool appendZeros(std::size_t length)
    {
        m_buffer.resize(m_buffer.size() + length, 0);
        return m_buffer.size() < kWriteBuffer || flush();
    }
    bool patch(std::uint64_t offset, const std::uint8_t *data, std::size_t length)
    {
        if (offset < m_bufferStart) {
            const std::size_t flushed = std::size_t(std::min<std::uint64_t>(length, m_bufferStart - offset));
            if (!pwriteAll(m_fd, data, flushed, offset))
                return false;
            offset += flushed;
            data += flushed;
            length -= flushed;
        }
        if (length > 0)
            std::memcpy(m_buffer.data() + (offset - m_bufferStart), data, length);
        return true;
    }
    bool flush()
    {
        if (!pwriteAll(m_fd, m_buffer.data(), m_buffer.size(), m_bufferStart))
            return false;
        m_bufferStart += m_buffer.size();
        m_buffer.clear();
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_bufferStart;
    std::vector<std::uint8_t> m_buffer;
};

struct PendingFile {
    CramfsEntry *entry = nullptr;
    std::vector<std::uint8_t> content;
    std::uint32_t count = 0;
    std::atomic<std::uint32_t> blocksLeft{0};
    // Kept by the writer thread alone.
    std::uint32_t written = 0;
    std::uint64_t tableOffset = 0;
    std::vector<std::uint8_t> table;
    uLong blocksCrc = 0;
    std::uint64_t blocksLength = 0;
};

struct Slot {
    const std::uint8_t *data = nullptr;
    std::uint32_t size = 0;
    PendingFile *file = nullptr;
    long length = 0;
    bool done = false;
    std::uint8_t out[kSlot];
};

// One producer (the caller, reading files in order), compressing workers and one writer
// thread. Block i goes through ring slot i % kRingBlocks and reaches the image in order,
// whatever thread compressed it.
class DataPipeline
{
public:
    DataPipeline(int fd, std::uint64_t start, std::uint64_t limit)
        : m_slots(new Slot[kRingBlocks]), m_writer(fd, start), m_limit(limit), m_crc(crc32(0, nullptr, 0))
    {
    }
    ~DataPipeline() { finish(); }

    void start(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { compressLoop(); });
        m_threads.emplace_back([this] { writeLoop(); });
    }

    // Waits until a file of `size` bytes may be held; false once the pipeline failed.
    bool reserveContent(std::size_t size)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] {
            return m_contentInFlight == 0 || m_contentInFlight + size <= kMaxContentInFlight || m_failed;
        });
        m_contentInFlight += size;
        return !m_failed;
    }
    void releaseContent(std::size_t size)
    {
        std::lock_guard lock(m_mutex);
        m_contentInFlight -= size;
        m_room.notify_all();
    }

    // Queues the blocks of a distinct file whose content was reserved; false once failed.
    bool add(std::unique_ptr<PendingFile> file)
    {
        PendingFile *f = file.get();
        f->count = cramfs::blockCount(std::uint32_t(f->content.size()));
        f->blocksLeft = f->count;
        std::unique_lock lock(m_mutex);
        m_files.push_back(std::move(file));
        for (std::uint32_t b = 0; b < f->count; ++b) {
            m_room.wait(lock, [&] { return m_published - m_written < kRingBlocks || m_failed; });
            if (m_failed)
                return false;
            Slot &slot = m_slots[m_published % kRingBlocks];
            const std::size_t offset = std::size_t(b) * cramfs::kBlockSize;
            slot.data = f->content.data() + offset;
            slot.size = std::uint32_t(std::min<std::size_t>(cramfs::kBlockSize, f->content.size() - offset));
            slot.file = f;
            slot.done = false;
            ++m_published;
            m_work.notify_one();
        }
        return true;
    }

    void fail()
    {
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_work.notify_all();
        m_done.notify_all();
        m_room.notify_all();
    }

    // Waits for every queued block to reach the image; false if anything failed.
    bool finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_work.notify_all();
        m_done.notify_all();
        for (std::thread &t : m_threads)
            t.join();
        m_threads.clear();
        if (!m_failed && !m_flushed) {
            m_flushed = true;
            if (!m_writer.flush())
                m_failed = true;
        }
        return !m_failed;
    }

    CramfsDataArea result() const { return {m_writer.position(), std::uint32_t(m_crc), m_blocksWritten}; }

private:
    void compressLoop()
    {
        BlockDeflater deflater;
        for (;;) {
            std::size_t begin, end;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [&] { return m_next < m_published || m_closed || m_failed; });
                if (m_failed || m_next >= m_published)
                    return;
                begin = m_next;
                end = std::min(m_published, m_next + kBlocksPerClaim);
                m_next = end;
            }
            bool ok = deflater.valid();
            for (std::size_t i = begin; i < end; ++i) {
                Slot &slot = m_slots[i % kRingBlocks];
                slot.length = deflater.compress(slot.data, slot.size, slot.out, kSlot);
                ok = ok && slot.length >= 0;
                PendingFile *f = slot.file;
                if (f->blocksLeft.fetch_sub(1) == 1) {
                    const std::size_t released = f->content.size();
                    std::vector<std::uint8_t>().swap(f->content);
                    releaseContent(released);
                }
            }
            if (!ok) {
                fail();
                return;
            }
            std::lock_guard lock(m_mutex);
            for (std::size_t i = begin; i < end; ++i)
                m_slots[i % kRingBlocks].done = true;
            m_done.notify_one();
        }
    }

    void writeLoop()
    {
        for (;;) {
            Slot *slot;
            {
                std::unique_lock lock(m_mutex);
                m_done.wait(lock, [&] {
                    return m_failed || (m_written < m_published && m_slots[m_written % kRingBlocks].done)
                        || (m_closed && m_written == m_published && m_next == m_published);
                });
                if (m_failed || m_written == m_published)
                    return;
                slot = &m_slots[m_written % kRingBlocks];
            }
            // The slot stays this thread's until m_written moves past it.
            if (!writeBlock(*slot)) {
                fail();
                return;
            }
            std::lock_guard lock(m_mutex);
            ++m_written;
            m_room.notify_all();
        }
    }

    bool writeBlock(const Slot &slot)
    {
        PendingFile &f = *slot.file;
        if (f.written == 0) {
            f.tableOffset = m_writer.position();
            if (f.tableOffset >= cramfs::kOffsetLimit)
                return false;
            f.entry->dataOffset = std::uint32_t(f.tableOffset);
            f.table.assign(4u * f.count, 0);
            f.blocksCrc = crc32(0, nullptr, 0);
            if (!m_writer.appendZeros(f.table.size()))
                return false;
        }
        if (!m_writer.append(slot.out, std::size_t(slot.length)))
            return false;
        f.blocksCrc = crc32(f.blocksCrc, slot.out, uInt(slot.length));
        f.blocksLength += std::uint64_t(slot.length);
        cramfs::put32(f.table.data() + 4u * f.written, std::uint32_t(m_writer.position()));
        ++m_blocksWritten;
        if (++f.written < f.count)
            return true;
        return finishFile(f);
    }

    // The table goes in front of the blocks it describes; the area's CRC is put together
    // from the table's, the blocks' and the padding's.
    bool finishFile(PendingFile &f)
    {
        static const std::uint8_t kZeros[4] = {};
        if (!m_writer.patch(f.tableOffset, f.table.data(), f.table.size()))
            return false;
        const uLong tableCrc = crc32(crc32(0, nullptr, 0), f.table.data(), uInt(f.table.size()));
        m_crc = crc32_combine(m_crc, crc32_combine(tableCrc, f.blocksCrc, z_off_t(f.blocksLength)),
                              z_off_t(f.table.size() + f.blocksLength));
        const std::size_t pad = std::size_t(cramfs::align4(m_writer.position()) - m_writer.position());
        m_crc = crc32(m_crc, kZeros, uInt(pad));
        if (!m_writer.appendZeros(pad) || m_writer.position() > m_limit)
            return false;
        std::lock_guard lock(m_mutex);
        m_files.pop_front();  // its content went with its last compressed block
        return true;
    }

    std::unique_ptr<Slot[]> m_slots;
    ImageWriter m_writer;
    const std::uint64_t m_limit;
    uLong m_crc;
    std::uint32_t m_blocksWritten = 0;
    bool m_flushed = false;

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_work;  // blocks to compress, or the end
    std::condition_variable m_done;  // a block compressed, or the end
    std::condition_variable m_room;  // ring slots or content budget freed
    std::deque<std::unique_ptr<PendingFile>> m_files;
    std::size_t m_published = 0;  // blocks put into the ring
    std::size_t m_next = 0;       // blocks claimed by compressing threads
    std::size_t m_written = 0;    // blocks in the image
    std::size_t m_contentInFlight = 0;
    bool m_closed = false;
    std::atomic<bool> m_failed{false};
};

} // namespace

bool writeCramfsDataArea(int fd, std::uint64_t start, std::uint64_t limit, const std::vector<CramfsEntry *> &files,
                         CramfsDataArea &area, unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    DataPipeline pipeline(fd, start, limit);
    pipeline.start(threads);

    // Distinct files seen so far, by content hash, in pre-order.
    std::unordered_map<std::size_t, std::vector<const CramfsEntry *>> distinct;
    bool ok = true;
    for (CramfsEntry *file : files) {
        if (!pipeline.reserveContent(file->size)) {
            ok = false;
            break;
        }
        auto pending = std::make_unique<PendingFile>();
        pending->entry = file;
        if (!readFilePrefix(file->sourcePath, file->size, pending->content)) {
            pipeline.releaseContent(file->size);
            ok = false;
            break;
        }
        std::vector<const CramfsEntry *> &sameHash = distinct[contentHash(pending->content)];
        for (const CramfsEntry *candidate : sameHash) {
            if (candidate->size == file->size && fileStartsWith(candidate->sourcePath, pending->content)) {
                file->duplicateOf = candidate;
                break;
            }
        }
        if (file->duplicateOf) {
            pipeline.releaseContent(file->size);
            continue;
        }
        sameHash.push_back(file);
        if (!pipeline.add(std::move(pending))) {
            ok = false;
            break;
        }
    }
    if (!ok)
        pipeline.fail();
    if (!pipeline.finish())
        return false;
    area = pipeline.result();
    return ok;
}
