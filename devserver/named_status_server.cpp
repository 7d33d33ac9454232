#include "named_status_server.h"

#include "common/http_status.h"
#include "settings.h"

namespace sonavell::devserver {

namespace {

httpserver::ConnectionOptions options(std::chrono::milliseconds headLimit)
{
    return { .reasonPhrase = &reasonPhrase, .requestHeadLimit = headLimit };
}

} // namespace

std::string_view reasonPhrase(int status)
{
    // Registration answers 209 for an email that is taken.
    if (status == 209)
        return "Conflict";
    return standardReasonPhrase(status);
}

NamedStatusServer::NamedStatusServer()
    : BufferedServer(options(kDefaultRequestHeadLimit))
{
}

void NamedStatusServer::setRequestHeadLimit(std::chrono::milliseconds limit)
{
    setConnectionOptions(options(limit));
}

} // namespace sonavell::devserver
