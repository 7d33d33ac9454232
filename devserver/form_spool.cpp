#include "form_spool.h"

#include <algorithm>
#include <span>

namespace sonavell::devserver {

FormSpool::FormSpool(const ObjectStorage& storage, std::map<std::string, std::string, std::less<>> fileKeys, Limits limits)
    : m_storage(storage)
    , m_fileKeys(std::move(fileKeys))
    , m_limits(limits)
{
}

bool FormSpool::refuse(Fault fault, Error error)
{
    m_refusal = Refusal { fault, std::move(error) };
    m_currentText = nullptr;
    m_currentFile = nullptr;
    return false;
}

bool FormSpool::beginPart(const httplib::MultipartFormData& part)
{
    m_currentText = nullptr;
    m_currentFile = nullptr;
    if (++m_parts > m_limits.maxParts)
        return refuse(Fault::BadForm, Error::format("the form may hold at most {} parts", m_limits.maxParts));
    // Which value counts would be a guess: the first, the last, or a mix of
    // a file and a text of the same name.
    if (m_texts.contains(part.name) || m_files.contains(part.name))
        return refuse(Fault::BadForm, Error::format("the form holds \"{}\" twice", part.name));
    auto key = m_fileKeys.find(part.name);
    if (key == m_fileKeys.end()) {
        m_currentText = &m_texts[part.name];
        return true;
    }
    auto staged = m_storage.stage(key->second);
    if (!staged)
        return refuse(Fault::Storage, staged.error());
    m_currentFile = &m_files.emplace(part.name, StagedPart { std::move(*staged), 0 }).first->second;
    return true;
}

bool FormSpool::receive(const char* data, std::size_t size)
{
    if (m_currentFile) {
        // Counted here, not from the announced length: a chunked body
        // announces none.
        m_fileBytes += size;
        if (m_fileBytes > m_limits.maxFileBytes)
            return refuse(Fault::TooLarge, Error::format("the files may hold at most {} bytes", m_limits.maxFileBytes));
        if (auto written = m_currentFile->file.write(std::span(data, size)); !written)
            return refuse(Fault::Storage, written.error());
        m_currentFile->bytes += size;
        return true;
    }
    if (!m_currentText)
        return false;
    if (m_currentText->size() + size > m_limits.maxTextBytes)
        return refuse(Fault::BadForm, Error::format("text fields may hold at most {} bytes", m_limits.maxTextBytes));
    m_currentText->append(data, size);
    m_held += size;
    m_peakHeld = std::max(m_peakHeld, m_held);
    return true;
}

std::optional<std::string> FormSpool::text(std::string_view name) const
{
    auto found = m_texts.find(name);
    if (found == m_texts.end())
        return std::nullopt;
    return found->second;
}

std::uint64_t FormSpool::fileBytes(std::string_view name) const
{
    auto found = m_files.find(name);
    return found == m_files.end() ? 0 : found->second.bytes;
}

ErrorOr<void> FormSpool::commit(std::string_view name)
{
    auto found = m_files.find(name);
    if (found == m_files.end())
        return failf("the form has no \"{}\" file", name);
    return found->second.file.commit();
}

} // namespace sonavell::devserver
