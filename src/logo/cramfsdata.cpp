#include "logo/cramfsdata.h"

#include "logo/blockdeflater.h"
#include "logo/cramfsformat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

// Reads exactly size bytes from the start of the file: a file that shrank since the
// scan would otherwise be stored with bytes it does not have.
bool readFilePrefix(const std::string &path, std::uint32_t size, std::vector<std::uint8_t> &out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    close(fd);
    return done == size;
}

std::size_t contentHash(const std::vector<std::uint8_t> &content)
{
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char *>(content.data()), content.size()));
}

// Bounds the file contents waiting for compression.
constexpr std::size_t kMaxBytesInFlight = 64u << 20;
constexpr std::size_t kJobsPerClaim = 4;

} // namespace

struct PendingFile {
    std::vector<std::uint8_t> content;
    std::atomic<std::uint32_t> blocksLeft{0};
};

// One producer (the caller, reading files in order) and a pool of compressing workers.
// Block i always lands in slot i, whatever thread compresses it.
class CramfsBlockPipeline
{
public:
    CramfsBlockPipeline(CramfsBlocks &blocks, std::size_t maxBlocks) : m_blocks(blocks), m_jobs(maxBlocks)
    {
        m_blocks.m_arena.reset(new std::uint8_t[std::max<std::size_t>(maxBlocks, 1) * CramfsBlocks::kSlot]);
        m_blocks.m_lengths.assign(maxBlocks, 0);
    }

    ~CramfsBlockPipeline() { finish(); }

    void start(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    // Queues the blocks of a distinct file; returns the index of its first block.
    std::uint32_t add(std::unique_ptr<PendingFile> file)
    {
        const std::size_t size = file->content.size();
        const std::uint32_t count = cramfs::blockCount(std::uint32_t(size));
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_bytesInFlight < kMaxBytesInFlight || m_failed; });
        const std::size_t first = m_published;
        file->blocksLeft = count;
        for (std::uint32_t b = 0; b < count; ++b) {
            const std::size_t offset = std::size_t(b) * cramfs::kBlockSize;
            m_jobs[first + b] = {file->content.data() + offset,
                                 std::uint32_t(std::min<std::size_t>(cramfs::kBlockSize, size - offset)), file.get()};
        }
        m_bytesInFlight += size;
        m_files.push_back(std::move(file));
        m_published += count;
        m_work.notify_all();
        return std::uint32_t(first);
    }

    // Waits for every queued block; false if any failed.
    bool finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_work.notify_all();
        for (std::thread &t : m_workers)
            t.join();
        m_workers.clear();
        m_blocks.m_count = m_published;
        return !m_failed;
    }

private:
    struct Job {
        const std::uint8_t *data;
        std::uint32_t size;
        PendingFile *file;
    };

    void work()
    {
        BlockDeflater deflater;
        for (;;) {
            std::size_t begin, end;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [&] { return m_next < m_published || m_closed; });
                if (m_next >= m_published)
                    return;
                begin = m_next;
                end = std::min(m_published, m_next + kJobsPerClaim);
                m_next = end;
            }
            for (std::size_t i = begin; i < end; ++i)
                runJob(deflater, i);
        }
    }

    void runJob(BlockDeflater &deflater, std::size_t i)
    {
        const Job &job = m_jobs[i];
        std::uint8_t *out = m_blocks.m_arena.get() + i * CramfsBlocks::kSlot;
        const long length = deflater.compress(job.data, job.size, out, CramfsBlocks::kSlot);
        if (length < 0)
            m_failed = true;
        else
            m_blocks.m_lengths[i] = std::uint32_t(length);
        if (job.file->blocksLeft.fetch_sub(1) == 1) {
            const std::size_t released = job.file->content.size();
            std::vector<std::uint8_t>().swap(job.file->content);
            std::lock_guard lock(m_mutex);
            m_bytesInFlight -= released;
            m_room.notify_all();
        }
    }

    CramfsBlocks &m_blocks;
    std::vector<Job> m_jobs;
    std::vector<std::unique_ptr<PendingFile>> m_files;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_room;
    std::size_t m_published = 0;
    std::size_t m_next = 0;
    std::size_t m_bytesInFlight = 0;
    bool m_closed = false;
    std::atomic<bool> m_failed{false};
};

bool compressCramfsFiles(const std::vector<CramfsEntry *> &files, CramfsBlocks &blocks, unsigned threads)
{
    std::size_t maxBlocks = 0;
    for (const CramfsEntry *f : files)
        maxBlocks += cramfs::blockCount(f->size);
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());

    blocks.m_firstBlock.assign(files.size(), 0);
    CramfsBlockPipeline pipeline(blocks, maxBlocks);
    pipeline.start(threads);

    // Distinct files seen so far, by content hash, in pre-order.
    std::unordered_map<std::size_t, std::vector<const CramfsEntry *>> distinct;
    std::vector<std::uint8_t> earlier;
    for (std::size_t k = 0; k < files.size(); ++k) {
        CramfsEntry *file = files[k];
        auto pending = std::make_unique<PendingFile>();
        if (!readFilePrefix(file->sourcePath, file->size, pending->content))
            return false;
        const std::size_t hash = contentHash(pending->content);
        std::vector<const CramfsEntry *> &sameHash = distinct[hash];
        for (const CramfsEntry *candidate : sameHash) {
            if (candidate->size != file->size)
                continue;
            if (readFilePrefix(candidate->sourcePath, candidate->size, earlier)
                && std::memcmp(earlier.data(), pending->content.data(), file->size) == 0) {
                file->duplicateOf = candidate;
                break;
            }
        }
        if (file->duplicateOf)
            continue;
        sameHash.push_back(file);
        blocks.m_firstBlock[k] = pipeline.add(std::move(pending));
    }
    return pipeline.finish();
}
