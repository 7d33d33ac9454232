#include "conversion_worker.h"

#include "package_inspector.h"

#include <cstdio>
#include <exception>

#ifdef SONAVELL_HAVE_CONVERSION_ENGINE
#    include "conversion/converter.h"
#endif

namespace sonavell::devserver {

namespace {
constexpr std::string_view kEngineMissing
    = "The conversion engine is not available on this development server yet; try again once it is built in.";
}

bool conversionEngineAvailable()
{
#ifdef SONAVELL_HAVE_CONVERSION_ENGINE
    return true;
#else
    return false;
#endif
}

ConversionEngine builtInConversionEngine()
{
#ifdef SONAVELL_HAVE_CONVERSION_ENGINE
    return [](const ConversionJob& job) -> ErrorOr<std::vector<std::uint8_t>> {
        conversion::Request request;
        request.audio = job.audio;
        request.cover = job.cover;
        request.trackId = job.trackId;
        request.trackName = job.trackName;
        request.trackAuthor = job.trackAuthor;
        request.trackGenre = job.trackGenre;
        request.trackDescription = job.trackDescription;
        request.aiGenerated = job.aiGenerated;
        request.bars = job.bars;
        request.bpmFactor = job.bpmFactor;
        auto result = TRY(conversion::convert(request));
        return std::move(result.package);
    };
#else
    return [](const ConversionJob&) -> ErrorOr<std::vector<std::uint8_t>> { return fail(std::string(kEngineMissing)); };
#endif
}

ConversionWorker::ConversionWorker(DataStore& store, const ObjectStorage& storage, ConversionEngine engine)
    : m_store(store)
    , m_storage(storage)
    , m_engine(std::move(engine))
{
}

ConversionWorker::~ConversionWorker() { stop(); }

ErrorOr<void> ConversionWorker::start()
{
    auto pending = TRY(m_store.requeueUnfinishedConversions());
    {
        std::lock_guard lock(m_mutex);
        m_queue.assign(pending.begin(), pending.end());
    }
    m_thread = std::thread([this] { run(); });
    return {};
}

void ConversionWorker::enqueue(std::string conversionId)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(conversionId));
    }
    m_wake.notify_one();
}

void ConversionWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ConversionWorker::run()
{
    for (;;) {
        std::string id;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return; // whatever is left stays QUEUED and resumes at the next start
            id = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            process(id);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "conversion %s: unexpected failure: %s\n", id.c_str(), exception.what());
        } catch (...) {
            std::fprintf(stderr, "conversion %s: unexpected failure\n", id.c_str());
        }
    }
}

void ConversionWorker::process(const std::string& id)
{
    auto found = m_store.conversion(id);
    if (!found || !*found || (*found)->status != ConversionStatus::Queued)
        return;
    ConversionRecord record = std::move(**found);
    record.status = ConversionStatus::Processing;
    record.errorMessage.reset();
    if (auto updated = m_store.updateConversion(record); !updated) {
        std::fprintf(stderr, "conversion %s: %s\n", id.c_str(), updated.error().message().c_str());
        return;
    }
    auto converted = [&]() -> ErrorOr<void> {
        // An engine is not meant to throw; if one does, the record must still
        // leave PROCESSING.
        try {
            return convertAndStore(record);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "conversion %s: %s\n", id.c_str(), exception.what());
        } catch (...) {
        }
        return fail("The conversion failed unexpectedly; please try again.");
    }();
    if (!converted) {
        record.status = ConversionStatus::Failed;
        record.errorMessage = converted.error().message();
    } else {
        record.status = ConversionStatus::Success;
    }
    if (auto updated = m_store.updateConversion(record); !updated)
        std::fprintf(stderr, "conversion %s: %s\n", id.c_str(), updated.error().message().c_str());
}

ErrorOr<void> ConversionWorker::convertAndStore(ConversionRecord& record)
{
    ConversionJob job;
    job.audio = TRY(m_storage.read(conversionAudioKey(record.id)));
    if (record.hasCoverUpload)
        job.cover = TRY(m_storage.read(conversionImageKey(record.id)));
    job.trackId = record.id;
    job.trackName = record.trackName;
    job.trackAuthor = record.trackAuthor;
    job.trackGenre = record.trackGenre;
    job.trackDescription = record.trackDescription;
    job.aiGenerated = record.aiGenerated;
    job.bars = record.bars;
    job.bpmFactor = record.bpmFactor;

    auto package = TRY(m_engine(job));
    auto summary = inspectPackage(package);
    if (!summary)
        return fail(Error::wrap("the conversion produced a broken package: {}", summary.error()));
    std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
    TRY(m_storage.write(conversionPackageKey(record.id), bytes));
    std::string_view cover(reinterpret_cast<const char*>(summary->cover.data()), summary->cover.size());
    TRY(m_storage.write(conversionCoverKey(record.id), cover));

    auto const& config = summary->config;
    record.tempo = config.value("tempo", std::int64_t { 0 });
    record.signature = config.value("signature", nlohmann::json::array());
    record.fileNamesSorted = config.value("fileNamesSorted", nlohmann::json::array());
    return {};
}

} // namespace sonavell::devserver
