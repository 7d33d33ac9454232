#include "zevracore/json.h"

#include <array>

#include <simdjson.h>

#include "zevracore/guard.h"
#include "zevracore/json_internal.h"

namespace sonavell::zevracore {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Key matching folds letter case the way the format's decoder always has:
// ASCII case, plus the two non-ASCII characters that fold onto ASCII letters
// (U+017F long s onto "s", U+212A Kelvin sign onto "k"). Calls `emit` with
// each folded byte; stops early when it answers false.
template<typename Emit>
void foldKeyBytes(std::string_view key, Emit&& emit)
{
    for (size_t i = 0; i < key.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        char folded;
        if (c == 0xC5 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) == 0xBF) {
            folded = 's';
            i += 1;
        } else if (c == 0xE2 && i + 2 < key.size() && static_cast<unsigned char>(key[i + 1]) == 0x84
            && static_cast<unsigned char>(key[i + 2]) == 0xAA) {
            folded = 'k';
            i += 2;
        } else {
            folded = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        if (!emit(folded))
            return;
    }
}

std::string foldKey(std::string_view key)
{
    std::string folded;
    folded.reserve(key.size());
    foldKeyBytes(key, [&](char c) {
        folded += c;
        return true;
    });
    return folded;
}

// Configurations are read for every package of a listing: their keys are
// folded into a small buffer on the stack instead of a string each. A key
// longer than every known name can match none of them.
constexpr size_t kLongestConfigKey = 16; // "trackdescription"

class FoldedKey {
public:
    explicit FoldedKey(std::string_view key)
    {
        foldKeyBytes(key, [&](char c) {
            if (m_size == m_bytes.size()) {
                m_tooLong = true;
                return false;
            }
            m_bytes[m_size++] = c;
            return true;
        });
    }
    bool operator==(std::string_view name) const { return !m_tooLong && std::string_view(m_bytes.data(), m_size) == name; }
    bool tooLong() const { return m_tooLong; }

private:
    std::array<char, kLongestConfigKey> m_bytes {};
    size_t m_size = 0;
    bool m_tooLong = false;
};

// One parser per thread for configuration texts up to this size, so a
// listing does not allocate the parser's buffers for every package; bigger
// texts get a parser of their own that is freed at once.
constexpr size_t kReusedParserMaxBytes = 64 * 1024;

const char* typeName(element_type type)
{
    switch (type) {
    case element_type::ARRAY:
        return "array";
    case element_type::OBJECT:
        return "object";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
        return "number";
    case element_type::STRING:
        return "string";
    case element_type::BOOL:
        return "bool";
    case element_type::NULL_VALUE:
        return "null";
    }
    return "value";
}

Error typeError(element value, std::string_view field, std::string_view wanted)
{
    if (value.type() == element_type::DOUBLE)
        return Error::format("json: cannot unmarshal number {} into field {} of type {}",
            simdjson::minify(value), field, wanted);
    return Error::format("json: cannot unmarshal {} into field {} of type {}", typeName(value.type()), field, wanted);
}

// Null leaves a field as it is; every decode below starts from an empty record.
ErrorOr<void> decodeString(element value, std::string_view field, std::string& out)
{
    if (value.is_null())
        return {};
    std::string_view text;
    if (value.get(text) != simdjson::SUCCESS)
        return fail(typeError(value, field, "string"));
    out.assign(text);
    return {};
}

ErrorOr<void> decodeInt(element value, std::string_view field, int64_t& out)
{
    if (value.is_null())
        return {};
    // simdjson keeps numbers written with a fraction or an exponent as
    // doubles and those above the signed range as unsigned: both are refused.
    if (value.type() != element_type::INT64)
        return fail(typeError(value, field, "int64"));
    out = value.get_int64().value_unsafe();
    return {};
}

ErrorOr<void> decodeBool(element value, std::string_view field, bool& out)
{
    if (value.is_null())
        return {};
    if (value.type() != element_type::BOOL)
        return fail(typeError(value, field, "bool"));
    out = value.get_bool().value_unsafe();
    return {};
}

ErrorOr<void> decodeIntList(element value, std::string_view field, std::vector<int64_t>& out)
{
    if (value.is_null())
        return {};
    if (value.type() != element_type::ARRAY)
        return fail(typeError(value, field, "[]int64"));
    out.clear();
    simdjson::dom::array items = value.get_array().value_unsafe();
    for (element item : items) {
        int64_t number = 0;
        TRY(decodeInt(item, field, number));
        out.push_back(number);
    }
    return {};
}

ErrorOr<void> decodeNameGroups(element value, std::string_view field, std::vector<std::vector<std::string>>& out)
{
    if (value.is_null())
        return {};
    if (value.type() != element_type::ARRAY)
        return fail(typeError(value, field, "[][]string"));
    out.clear();
    simdjson::dom::array groups = value.get_array().value_unsafe();
    for (element group : groups) {
        auto& names = out.emplace_back();
        if (group.is_null())
            continue;
        if (group.type() != element_type::ARRAY)
            return fail(typeError(group, field, "[]string"));
        simdjson::dom::array list = group.get_array().value_unsafe();
        for (element name : list)
            TRY(decodeString(name, field, names.emplace_back()));
    }
    return {};
}

ErrorOr<void> decodeBytes(element value, std::string_view field, Bytes& out)
{
    if (value.is_null()) {
        out.clear();
        return {};
    }
    std::string_view text;
    if (value.get(text) != simdjson::SUCCESS)
        return fail(typeError(value, field, "[]uint8"));
    out = TRY(base64Decode(text));
    return {};
}

ErrorOr<element> parseDom(simdjson::dom::parser& parser, std::string_view text)
{
    element root;
    auto error = parser.parse(text.data(), text.size(), true).get(root);
    if (error != simdjson::SUCCESS)
        return failf("json: {}", simdjson::error_message(error));
    return root;
}

ErrorOr<Config> decodeConfig(element root)
{
    Config config;
    if (root.is_null())
        return config;
    if (root.type() != element_type::OBJECT)
        return fail(typeError(root, "Config", "Config"));
    simdjson::dom::object object = root.get_object().value_unsafe();
    for (auto [key, value] : object) {
        FoldedKey name(key);
        if (name.tooLong())
            continue;
        if (name == "trackid")
            TRY(decodeString(value, "Config.trackId", config.TrackID));
        else if (name == "version")
            TRY(decodeInt(value, "Config.version", config.Version));
        else if (name == "trackname")
            TRY(decodeString(value, "Config.trackName", config.TrackName));
        else if (name == "trackauthor")
            TRY(decodeString(value, "Config.trackAuthor", config.TrackAuthor));
        else if (name == "trackgenre")
            TRY(decodeString(value, "Config.trackGenre", config.TrackGenre));
        else if (name == "isaigenerated")
            TRY(decodeBool(value, "Config.isAIGenerated", config.IsAIGenerated));
        else if (name == "isimported")
            TRY(decodeBool(value, "Config.isImported", config.IsImported));
        else if (name == "trackdescription")
            TRY(decodeString(value, "Config.trackDescription", config.TrackDescription));
        else if (name == "tempo")
            TRY(decodeInt(value, "Config.tempo", config.Tempo));
        else if (name == "transitionbar")
            TRY(decodeInt(value, "Config.transitionBar", config.TransitionBar));
        else if (name == "signature")
            TRY(decodeIntList(value, "Config.signature", config.Signature));
        else if (name == "downloadurl")
            TRY(decodeString(value, "Config.downloadURL", config.DownloadURL));
        else if (name == "filenamessorted")
            TRY(decodeNameGroups(value, "Config.fileNamesSorted", config.FileNamesSorted));
    }
    return config;
}

ErrorOr<Cover> decodeCover(std::string_view text)
{
    simdjson::dom::parser parser;
    element root = TRY(parseDom(parser, text));
    Cover cover;
    if (root.is_null())
        return cover;
    if (root.type() != element_type::OBJECT)
        return fail(typeError(root, "Cover", "Cover"));
    simdjson::dom::object object = root.get_object().value_unsafe();
    for (auto [key, value] : object)
        if (foldKey(key) == "content")
            TRY(decodeBytes(value, "Cover.Content", cover.Content));
    return cover;
}

} // namespace

nlohmann::ordered_json configToJson(const Config& config)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["trackId"] = config.TrackID;
    json["version"] = config.Version;
    json["trackName"] = config.TrackName;
    json["trackAuthor"] = config.TrackAuthor;
    json["trackGenre"] = config.TrackGenre;
    json["isAIGenerated"] = config.IsAIGenerated;
    json["isImported"] = config.IsImported;
    json["trackDescription"] = config.TrackDescription;
    json["tempo"] = config.Tempo;
    json["transitionBar"] = config.TransitionBar;
    json["signature"] = config.Signature;
    json["downloadURL"] = config.DownloadURL;
    json["fileNamesSorted"] = config.FileNamesSorted;
    return json;
}

ErrorOr<Config> parseConfigJson(std::string_view text)
{
    return guarded([&]() -> ErrorOr<Config> {
        if (text.size() <= kReusedParserMaxBytes) {
            thread_local simdjson::dom::parser reused;
            element root = TRY(parseDom(reused, text));
            return decodeConfig(root);
        }
        simdjson::dom::parser parser;
        element root = TRY(parseDom(parser, text));
        return decodeConfig(root);
    });
}

ErrorOr<Config> configFromJson(const nlohmann::json& value)
{
    return parseConfigJson(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ErrorOr<Config> configFromJson(const nlohmann::ordered_json& value)
{
    return parseConfigJson(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

ErrorOr<Cover> parseCoverJson(std::string_view text)
{
    return guarded([&] { return decodeCover(text); });
}

std::string configJsonText(const Config& config)
{
    return configToJson(config).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string coverJsonText(const Cover& cover)
{
    return "{\"Content\":\"" + base64Encode(cover.Content) + "\"}";
}

std::string audioJsonText(const std::vector<std::vector<OggFile>>& groups)
{
    size_t total = 2;
    for (const auto& group : groups)
        for (const auto& file : group)
            total += file.FileName.size() + (file.Content.size() + 2) / 3 * 4 + 40;
    std::string out;
    out.reserve(total);
    out += '[';
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g > 0)
            out += ',';
        out += '[';
        for (size_t f = 0; f < groups[g].size(); ++f) {
            const OggFile& file = groups[g][f];
            if (f > 0)
                out += ',';
            out += "{\"FileName\":";
            out += nlohmann::json(file.FileName).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            out += ",\"Content\":\"";
            out += base64Encode(file.Content);
            out += "\"}";
        }
        out += ']';
    }
    out += ']';
    return out;
}

std::string foldJsonKey(std::string_view key) { return foldKey(key); }

} // namespace sonavell::zevracore
