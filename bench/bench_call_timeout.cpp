// bench_call_timeout [cold|preload] [seconds]: how long after its time-out a stalled web-store
// call fails, for the first calls of a process. "cold" leaves the debug information that stack
// traces use to the first raise; "preload" reads it at start, as the program does, and waits
// five seconds, as a run starts some time after the program.
#include "platform/soap/soap_errors.h"
#include "platform/soap/soap_http_transport.h"
#include "platform/stack_trace.h"
#include "shell/program_start.h"
#include "sync/cartwire_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // The whole program is linked in, so that there is as much debug information to read.
    [[maybe_unused]] volatile auto program = &qmx::runProgram;
    QCoreApplication app(argc, argv);
    const bool preload = argc > 1 && std::strcmp(argv[1], "preload") == 0;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (preload) {
        qmx::preloadDebugInformation();
        QThread::sleep(5);
    }

    // Listens and never accepts: the connection completes in the backlog, the request is sent
    // and no answer ever comes.
    QTcpServer stalled;
    if (!stalled.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    qmx::soap::SoapHttpSettings settings;
    settings.timeout = std::chrono::seconds(seconds);
    qmx::soap::SoapHttpTransport transport(settings);
    transport.setTargetURL(QUrl(QStringLiteral("http://127.0.0.1:%1/soap.asp").arg(stalled.serverPort())));
    qmx::CartwireService service(transport, {}, [](const QString&) {});

    std::printf("%s, time-out %d s\n", preload ? "debug information read at start" : "read at the first raise",
                seconds);
    for (int call = 1; call <= 3; ++call) {
        QElapsedTimer clock;
        clock.start();
        try {
            service.QueryDatabase(qmx::ItemAryElement({QStringLiteral("SELECT 1")}));
        } catch (const qmx::soap::ESoapError& e) {
            const double elapsed = double(clock.elapsed()) / 1000.0;
            std::printf("call %d failed after %6.3f s (%+6.3f s past the time-out): %s\n", call, elapsed,
                        elapsed - seconds, qPrintable(e.message()));
        }
    }
    return 0;
}
