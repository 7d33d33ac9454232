#include "e2e/accessibility_check.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace sonavell::e2e {

namespace {

constexpr std::string_view kHasAxeScript = "return typeof window.axe === 'object' && typeof window.axe.run === 'function';";

// axe-core assigns window.axe when its file runs as a script of the page.
constexpr std::string_view kAfterLoadScript = "\n;return typeof window.axe === 'object';";

constexpr std::string_view kRunScript = R"JS(
const done = arguments[arguments.length - 1];
const blocking = new Set(['serious', 'critical']);
window.axe.run(document, { iframes: false, resultTypes: ['violations'] }).then(
  (results) => done({
    ok: true,
    violations: results.violations.filter((violation) => blocking.has(violation.impact)).map((violation) => ({
      rule: violation.id,
      impact: violation.impact,
      help: violation.help,
      elements: violation.nodes.map((node) => `${node.target.join(' ')}: ${(node.failureSummary || '').replace(/\s+/g, ' ')}`),
    })),
  }),
  (error) => done({ ok: false, error: String(error && error.message ? error.message : error) }));
)JS";

ErrorOr<std::string> axeSource()
{
    std::ifstream file(SONAVELL_AXE_SCRIPT_PATH, std::ios::binary);
    if (!file)
        return failf("cannot read {} (run npm ci in frontend)", SONAVELL_AXE_SCRIPT_PATH);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

ErrorOr<std::vector<AccessibilityViolation>> seriousAccessibilityViolations(Page& page)
{
    if (TRY(page.evaluate(kHasAxeScript)) != true) {
        static const ErrorOr<std::string> source = axeSource();
        if (!source)
            return std::unexpected(source.error());
        if (TRY(page.evaluate(*source + std::string(kAfterLoadScript))) != true)
            return fail("axe-core did not load into the page");
    }
    TRY(page.waitUntilStill());
    auto answer = TRY(page.driver().executeAsync(kRunScript));
    if (!answer.is_object() || !answer.value("ok", false))
        return failf("axe-core failed: {}", answer.dump());
    std::vector<AccessibilityViolation> violations;
    for (auto const& item : answer["violations"])
        violations.push_back({item.value("rule", ""), item.value("impact", ""), item.value("help", ""),
            item.value("elements", std::vector<std::string>{})});
    return violations;
}

std::string describe(const std::vector<AccessibilityViolation>& violations)
{
    std::string text;
    for (auto const& violation : violations) {
        text += fmt::format("\n[{}] {}: {}", violation.impact, violation.rule, violation.help);
        for (auto const& element : violation.elements)
            text += fmt::format("\n    {}", element);
    }
    return text;
}

} // namespace sonavell::e2e
