#pragma once
// A multipart form read as it arrives, for uploads far larger than memory
// should hold: the parts named as files go straight to staged files of the
// object store, every other part is a short text kept in memory. What the
// spool holds is bounded by its limits (parts × text bytes), whatever the
// size of the files and however many uploads run at once.
//
// Thread contract: one thread at a time (the request's).

#include "common/error.h"
#include "object_storage.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sonavell::devserver {

class FormSpool {
public:
    struct Limits {
        std::size_t maxTextBytes = 0;
        // All file parts together.
        std::uint64_t maxFileBytes = 0;
        std::size_t maxParts = 0;
    };
    enum class Fault {
        // The form is not one the route takes (a text too long, too many
        // parts, a part twice): the client's to mend.
        BadForm,
        // The files are larger than the route takes.
        TooLarge,
        // The store could not take a file's bytes: the server's.
        Storage,
    };
    struct Refusal {
        Fault fault;
        Error error;
    };

    // `fileKeys` maps each part read as a file to the object key it is
    // staged for.
    FormSpool(const ObjectStorage& storage, std::map<std::string, std::string, std::less<>> fileKeys, Limits limits);

    // The library's multipart reading steps; false stops the reading.
    bool beginPart(const httplib::MultipartFormData& part);
    bool receive(const char* data, std::size_t size);

    // Set when the spool stopped the reading.
    const std::optional<Refusal>& refusal() const { return m_refusal; }

    std::optional<std::string> text(std::string_view name) const;
    // Bytes received for a file part; 0 when it was not sent.
    std::uint64_t fileBytes(std::string_view name) const;
    // The received file part becomes its object.
    ErrorOr<void> commit(std::string_view name);

    // The most bytes held in memory at once.
    std::size_t peakHeldBytes() const { return m_peakHeld; }

private:
    struct StagedPart {
        StagedFile file;
        std::uint64_t bytes = 0;
    };
    bool refuse(Fault fault, Error error);

    const ObjectStorage& m_storage;
    std::map<std::string, std::string, std::less<>> m_fileKeys;
    Limits m_limits;
    std::map<std::string, std::string, std::less<>> m_texts;
    std::map<std::string, StagedPart, std::less<>> m_files;
    std::size_t m_parts = 0;
    std::uint64_t m_fileBytes = 0;
    std::string* m_currentText = nullptr;
    StagedPart* m_currentFile = nullptr;
    std::size_t m_held = 0;
    std::size_t m_peakHeld = 0;
    std::optional<Refusal> m_refusal;
};

} // namespace sonavell::devserver
