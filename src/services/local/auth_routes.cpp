#include "services/local/auth_routes.h"

#include "utilities/http/http.h"

#include <fmt/format.h>

namespace sonavell::localservices {

namespace {

constexpr auto kSignedIn = "Login successful, you can close this page and go back to the application!";
constexpr auto kSignInFailed = "Login failed, please return to the application and try again";
constexpr auto kNoSignInPending = "No sign-in is waiting for this answer; start the sign-in from the application";
constexpr auto kPlainText = "text/plain; charset=UTF-8";
constexpr const char* kProviders[] = {"google", "facebook"};

enum class ForwardOutcome { Answered, NoAnswer, UnreadableBody };

struct ForwardResult {
    ForwardOutcome outcome = ForwardOutcome::NoAnswer;
    long status = 0;
    std::string body;
};

ForwardResult forwardGet(const std::string& url, std::chrono::milliseconds timeout)
{
    http::Limits limits;
    limits.total = timeout;
    auto response = http::performDetailed({ "GET", url, {}, std::nullopt, limits });
    if (!response) {
        // A reply that began but whose body broke off is told apart from none.
        bool replied = response.error().kind == http::StreamFailure::Body;
        return { replied ? ForwardOutcome::UnreadableBody : ForwardOutcome::NoAnswer, 0, {} };
    }
    return { ForwardOutcome::Answered, response->status, std::move(response->body) };
}

// Shows the window again on every way out of the handler.
class WindowHiddenWhileHandling {
public:
    explicit WindowHiddenWhileHandling(const AuthRouteOptions& options)
        : m_show(options.showWindow)
    {
        if (options.hideWindow)
            options.hideWindow();
    }
    ~WindowHiddenWhileHandling()
    {
        if (m_show)
            m_show();
    }
    WindowHiddenWhileHandling(const WindowHiddenWhileHandling&) = delete;
    WindowHiddenWhileHandling& operator=(const WindowHiddenWhileHandling&) = delete;

private:
    const std::function<void()>& m_show;
};

} // namespace

std::string queryEscape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            escaped += static_cast<char>(c);
        else if (c == ' ')
            escaped += '+';
        else
            escaped += fmt::format("%{:02X}", c);
    }
    return escaped;
}

std::string encodeQuery(const std::multimap<std::string, std::string>& parameters)
{
    // std::multimap keeps keys in ascending byte order and equal keys in
    // insertion order, which is exactly the order the query needs.
    std::string query;
    for (auto const& [key, value] : parameters) {
        if (!query.empty())
            query += '&';
        query += queryEscape(key);
        query += '=';
        query += queryEscape(value);
    }
    return query;
}

void setupAuthRoutes(httplib::Server& server, AuthRouteOptions options)
{
    for (const char* provider : kProviders) {
        std::string name = provider;
        server.Get(fmt::format("/auth/{}/callback", name),
            [options, name](const httplib::Request& request, httplib::Response& response) {
                // One state, the one this sign-in went out with; a second
                // copy would leave it open which one the API server reads.
                bool oneState = request.get_param_value_count(std::string(kStateParameter)) == 1;
                if (!options.pendingSignIn || !oneState
                    || !options.pendingSignIn->take(name, request.get_param_value(std::string(kStateParameter)))) {
                    response.status = 403;
                    return response.set_content(kNoSignInPending, kPlainText);
                }
                WindowHiddenWhileHandling hidden(options);

                auto redirectUrl = fmt::format("http://localhost:{}/auth/{}/callback", options.authPort(), name);
                std::multimap<std::string, std::string> parameters(request.params.begin(), request.params.end());
                parameters.emplace("redirectUrl", redirectUrl);
                auto url = fmt::format("{}/auth/desktop/{}/callback?{}", options.apiServerURL(), name, encodeQuery(parameters));

                auto forwarded = forwardGet(url, options.forwardTimeout);
                if (forwarded.outcome == ForwardOutcome::NoAnswer) {
                    response.status = 500;
                    return response.set_content("Failed to forward request", kPlainText);
                }
                if (forwarded.outcome == ForwardOutcome::UnreadableBody) {
                    response.status = 500;
                    return response.set_content("Failed to read response body", kPlainText);
                }
                // A refused code must neither tell the user they are signed in
                // nor reach the page as if its error body were a user record.
                if (forwarded.status < 200 || forwarded.status > 299) {
                    response.status = 502;
                    return response.set_content(kSignInFailed, kPlainText);
                }
                if (options.signedIn)
                    options.signedIn(name, forwarded.body);
                response.status = 200;
                response.set_content(kSignedIn, kPlainText);
            });
    }
}

} // namespace sonavell::localservices
