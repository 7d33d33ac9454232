#pragma once
// axe-core, the page's accessibility checker (a development package of the
// page), run in the real web view on whatever it shows right now: the
// violations that keep a keyboard or screen-reader user out.
//
//     auto problems = seriousAccessibilityViolations(app->page());
//     ASSERT_TRUE(problems);
//     EXPECT_TRUE(problems->empty()) << describe(*problems);
//
// Thread contract: the test thread of the session that owns the page.

#include "common/error.h"
#include "e2e/page.h"

#include <string>
#include <vector>

namespace sonavell::e2e {

struct AccessibilityViolation {
    std::string rule;   // axe's rule id ("color-contrast", "button-name", ...)
    std::string impact; // "serious" or "critical"
    std::string help;
    std::vector<std::string> elements; // each with what axe found wrong with it
};

// Loads axe-core into the page once per document, waits until the page
// stands still (an opening dialog is half transparent), and answers the
// violations of impact "serious" or "critical". Frames from other sites (the
// terms page) are not the page's and are left out.
ErrorOr<std::vector<AccessibilityViolation>> seriousAccessibilityViolations(Page& page);

// One violation a paragraph, for a failure message.
std::string describe(const std::vector<AccessibilityViolation>& violations);

} // namespace sonavell::e2e
