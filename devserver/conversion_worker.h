#pragma once
// Runs conversions one at a time on a thread of its own, off the request
// path: QUEUED -> PROCESSING -> SUCCESS or FAILED. Queued conversions survive
// a restart: the worker picks them up again when it starts.

#include "common/error.h"
#include "data_store.h"
#include "object_storage.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sonavell::devserver {

struct ConversionJob {
    std::vector<std::uint8_t> audio;
    std::vector<std::uint8_t> cover; // empty: the engine makes one
    std::string trackId, trackName, trackAuthor, trackGenre, trackDescription;
    bool aiGenerated = false;
    int bars = 8;
    std::optional<double> bpmFactor;
};

// Returns a complete package, or an error whose text the user will read.
using ConversionEngine = std::function<ErrorOr<std::vector<std::uint8_t>>(const ConversionJob&)>;

// The engine built into this binary, or one that fails every job with a
// message saying the engine is not available.
ConversionEngine builtInConversionEngine();
bool conversionEngineAvailable();

class ConversionWorker {
public:
    ConversionWorker(DataStore& store, const ObjectStorage& storage, ConversionEngine engine);
    ~ConversionWorker();
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;

    // Thread contract: start and stop from the owner's thread, once each;
    // enqueue from any thread (request handlers).
    ErrorOr<void> start();
    void enqueue(std::string conversionId);
    void stop();

private:
    void run();
    void process(const std::string& id);
    ErrorOr<void> convertAndStore(ConversionRecord& record);

    DataStore& m_store;
    const ObjectStorage& m_storage;
    ConversionEngine m_engine;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace sonavell::devserver
