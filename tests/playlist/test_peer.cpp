// A package server that stops mid-body: it announces 100000 bytes, sends the
// first 32768 and then hangs until it is killed. Prints its port on the first
// line of standard output once it listens.
#include <httplib.h>

#include <unistd.h>

#include <cstdio>
#include <string>

int main()
{
    constexpr std::size_t kAnnounced = 100000;
    constexpr std::size_t kSent = 32768;
    httplib::Server server;
    server.Get("/package", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(kAnnounced, "application/octet-stream",
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    std::string bytes(kSent, 'z');
                    return sink.write(bytes.data(), bytes.size());
                }
                pause();
                return false;
            });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
