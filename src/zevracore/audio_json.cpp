// The audio section is nearly all Base64 text. It is parsed on demand, so each
// stem's text is decoded straight from the inflated buffer into the stem's
// own bytes, with no intermediate string copy.

#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include <simdjson.h>

#include "zevracore/guard.h"
#include "zevracore/json_internal.h"
#include "zevracore/raw_buffer.h"

namespace sonavell::zevracore {
namespace {

namespace od = simdjson::ondemand;

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

// Below this much Base64 text one thread decodes faster than two start.
constexpr size_t kParallelDecodeMinBytes = size_t(4) << 20;

Error jsonError(simdjson::error_code code) { return Error::format("json: {}", simdjson::error_message(code)); }

#define JSON_TRY(expr)                             \
    do {                                           \
        auto _code = (expr);                       \
        if (_code != simdjson::SUCCESS)            \
            return fail(jsonError(_code));         \
    } while (false)

ErrorOr<od::json_type> typeOf(od::value& value)
{
    od::json_type type;
    JSON_TRY(value.type().get(type));
    return type;
}

Error typeError(od::json_type type, std::string_view field, std::string_view wanted)
{
    const char* name = "value";
    switch (type) {
    case od::json_type::array:
        name = "array";
        break;
    case od::json_type::object:
        name = "object";
        break;
    case od::json_type::number:
        name = "number";
        break;
    case od::json_type::string:
        name = "string";
        break;
    case od::json_type::boolean:
        name = "bool";
        break;
    case od::json_type::null:
        name = "null";
        break;
    }
    return Error::format("json: cannot unmarshal {} into field {} of type {}", name, field, wanted);
}

// A stem's Base64 text, decoded once the whole section has parsed.
struct PendingContent {
    size_t group;
    size_t file;
    std::string_view raw;   // into the section text
    bool escaped;
    std::string unescaped;  // only for text written with escapes

    std::string_view base64() const { return escaped ? std::string_view(unescaped) : raw; }
};

ErrorOr<void> decodeContent(od::value& value, std::vector<PendingContent>& pending, size_t group, size_t file)
{
    od::json_type type = TRY(typeOf(value));
    if (type == od::json_type::null) {
        bool isNull = false;
        JSON_TRY(value.is_null().get(isNull));
        std::erase_if(pending, [&](const PendingContent& p) { return p.group == group && p.file == file; });
        return {};
    }
    if (type != od::json_type::string)
        return fail(typeError(type, "OggFile.Content", "[]uint8"));
    std::string_view token = value.raw_json_token();
    // The token runs from the opening quote to the next token; Base64 needs
    // no escapes, so unescaping is only for writers that escape anyway.
    size_t close = token.find_last_of('"');
    std::string_view inner = token.substr(1, close == 0 ? 0 : close - 1);
    // A repeated key replaces the earlier value.
    std::erase_if(pending, [&](const PendingContent& p) { return p.group == group && p.file == file; });
    PendingContent& entry = pending.emplace_back(PendingContent {group, file, inner, false, {}});
    if (inner.find('\\') != std::string_view::npos) {
        std::string_view text;
        JSON_TRY(value.get_string().get(text));
        entry.escaped = true;
        entry.unescaped.assign(text);
    } else {
        // Step over the value without copying its text.
        simdjson::ondemand::raw_json_string ignored;
        JSON_TRY(value.get_raw_json_string().get(ignored));
    }
    return {};
}

// Values under keys that no field has are not decoded, yet they must be
// well-formed JSON like the rest of the section. On-demand parsing steps over
// them by their brackets alone, so their text is checked on its own, by the
// same rules that the configuration's parser applies to a whole section.
// The checking parser is made only once a package has such a value.
class SkippedValueCheck {
public:
    ErrorOr<void> check(od::value& value)
    {
        std::string_view text;
        od::json_type type = TRY(typeOf(value));
        if (type == od::json_type::array) {
            od::array array;
            JSON_TRY(value.get_array().get(array));
            JSON_TRY(array.raw_json().get(text));
        } else if (type == od::json_type::object) {
            od::object object;
            JSON_TRY(value.get_object().get(object));
            JSON_TRY(object.raw_json().get(text));
        } else {
            text = value.raw_json_token();
        }
        if (!m_parser)
            m_parser.emplace();
        simdjson::dom::element ignored;
        // The text lies inside the padded section, so the parser may read
        // past its end without copying it.
        JSON_TRY(m_parser->parse(text.data(), text.size(), false).get(ignored));
        return {};
    }

private:
    std::optional<simdjson::dom::parser> m_parser;
};

ErrorOr<OggFile> decodeOggFile(od::value& value, std::vector<PendingContent>& pending, size_t group, size_t index,
    SkippedValueCheck& skipped)
{
    OggFile file;
    od::json_type type = TRY(typeOf(value));
    if (type == od::json_type::null) {
        bool isNull = false;
        JSON_TRY(value.is_null().get(isNull));
        return file;
    }
    if (type != od::json_type::object)
        return fail(typeError(type, "OggFile", "OggFile"));
    od::object object;
    JSON_TRY(value.get_object().get(object));
    for (auto fieldResult : object) {
        od::field field;
        JSON_TRY(std::move(fieldResult).get(field));
        std::string_view key;
        JSON_TRY(field.unescaped_key().get(key));
        std::string name = foldJsonKey(key);
        od::value fieldValue = field.value();
        if (name == "filename") {
            od::json_type fieldType = TRY(typeOf(fieldValue));
            if (fieldType == od::json_type::null) {
                bool isNull = false;
                JSON_TRY(fieldValue.is_null().get(isNull));
                continue;
            }
            if (fieldType != od::json_type::string)
                return fail(typeError(fieldType, "OggFile.FileName", "string"));
            std::string_view text;
            JSON_TRY(fieldValue.get_string().get(text));
            file.FileName.assign(text);
        } else if (name == "content") {
            TRY(decodeContent(fieldValue, pending, group, index));
        } else {
            TRY(skipped.check(fieldValue));
        }
    }
    return file;
}

} // namespace

ErrorOr<std::vector<std::vector<OggFile>>> parseAudioSection(RawBuffer& section)
{
    std::vector<std::vector<OggFile>> groups;
    std::vector<PendingContent> pending;
    SkippedValueCheck skipped;
    std::string_view paddedText = section.text();
    {
        od::parser parser;
        od::document document;
        JSON_TRY(parser.iterate(paddedText.data(), paddedText.size(), paddedText.size() + kJsonPadding).get(document));

        od::json_type rootType;
        JSON_TRY(document.type().get(rootType));
        if (rootType == od::json_type::null) {
            bool isNull = false;
            JSON_TRY(document.is_null().get(isNull));
        } else {
            if (rootType != od::json_type::array)
                return fail(typeError(rootType, "OggFiles", "[][]OggFile"));
            od::array root;
            JSON_TRY(document.get_array().get(root));
            for (auto groupResult : root) {
                od::value group;
                JSON_TRY(std::move(groupResult).get(group));
                size_t groupIndex = groups.size();
                auto& files = groups.emplace_back();
                od::json_type groupType = TRY(typeOf(group));
                if (groupType == od::json_type::null) {
                    bool isNull = false;
                    JSON_TRY(group.is_null().get(isNull));
                    continue;
                }
                if (groupType != od::json_type::array)
                    return fail(typeError(groupType, "OggFiles", "[]OggFile"));
                od::array items;
                JSON_TRY(group.get_array().get(items));
                for (auto itemResult : items) {
                    od::value item;
                    JSON_TRY(std::move(itemResult).get(item));
                    files.push_back(TRY(decodeOggFile(item, pending, groupIndex, files.size(), skipped)));
                }
            }
        }
        // Anything but white space after the value is an error.
        const char* trailing = nullptr;
        if (document.current_location().get(trailing) == simdjson::SUCCESS)
            return fail("json: invalid character after top-level value");
    }

    // Each half of the stems (by text) is decoded on a thread of its own,
    // from its last stem to its first, handing back the pages of each stem's
    // text once it is decoded: the text and the stems never both sit in
    // memory whole. A failure reported is the one of the last failing stem,
    // whichever thread found it.
    const auto* base = reinterpret_cast<const char*>(section.data());
    auto decodeRange = [&](size_t begin, size_t end) -> ErrorOr<void> {
        for (size_t i = end; i-- > begin;) {
            const PendingContent& entry = pending[i];
            Bytes& content = groups[entry.group][entry.file].Content;
            content.resize(base64DecodedSize(entry.base64()));
            TRY(base64DecodeInto(entry.base64(), content.data()));
            if (!entry.escaped) {
                size_t start = static_cast<size_t>(entry.raw.data() - base);
                section.releaseRange(start, start + entry.raw.size());
            }
        }
        return {};
    };
    size_t total = 0;
    for (const auto& entry : pending)
        total += entry.raw.size();
    size_t split = 0;
    if (total >= kParallelDecodeMinBytes && std::thread::hardware_concurrency() > 1) {
        for (size_t half = 0; split < pending.size() && half < total / 2; ++split)
            half += pending[split].raw.size();
    }
    if (split == 0 || split == pending.size()) {
        TRY(decodeRange(0, pending.size()));
        return groups;
    }
    ErrorOr<void> back = {};
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                back = decodeRange(split, pending.size());
            } catch (...) {
                back = fail("json: out of memory"); // nothing may leave the thread
            }
        });
    } catch (const std::system_error&) {
        TRY(decodeRange(0, pending.size())); // no thread: the same result on this one
        return groups;
    }
    ErrorOr<void> front = {};
    try {
        front = decodeRange(0, split);
    } catch (...) {
        helper.join();
        throw;
    }
    helper.join();
    TRY(back);
    TRY(front);
    return groups;
}

ErrorOr<std::vector<std::vector<OggFile>>> parseAudioJson(std::string_view text)
{
    return guarded([&]() -> ErrorOr<std::vector<std::vector<OggFile>>> {
        RawBuffer padded;
        if (!padded.reserve(text.size(), kJsonPadding))
            return fail("json: out of memory");
        std::memcpy(padded.data(), text.data(), text.size());
        std::memset(padded.data() + text.size(), 0, kJsonPadding);
        padded.setSize(text.size());
        return parseAudioSection(padded);
    });
}

} // namespace sonavell::zevracore
