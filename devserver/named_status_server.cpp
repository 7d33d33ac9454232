#include "named_status_server.h"

#include "common/http_status.h"
#include "settings.h"

namespace sonavell::devserver {

namespace {

httpserver::ConnectionOptions options(std::chrono::milliseconds headLimit, httpserver::BodyPace bodyPace)
{
    return { .reasonPhrase = &reasonPhrase, .requestHeadLimit = headLimit, .minimumBodyPace = bodyPace };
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
    : ConnectionServer(options(kDefaultRequestHeadLimit, kDefaultMinimumBodyPace))
{
}

void NamedStatusServer::setSlowClientLimits(std::chrono::milliseconds headLimit, httpserver::BodyPace bodyPace)
{
    setConnectionOptions(options(headLimit, bodyPace));
}

} // namespace sonavell::devserver
