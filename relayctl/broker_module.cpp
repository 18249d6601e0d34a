// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/broker_module.h"

#include "console/printing.h"
#include "console/relays_report.h"
#include "relayctl/module_loader.h"

#include <cstdio>

// Looks up the broker module's entry point and hands the request over, its result becoming the
// exit status; a failed load is reported on the console and, with --json, on stdout too.
int RunBrokerModule(const Request &request)
{
    std::string why;
    void *entry = ModuleEntry(RELAYCTL_BROKER_MODULE, BrokerEntryName, why);
    if (entry == nullptr) {
        const Failure failure{ExitStatus::Usage,
                              QStringLiteral("--broker is not offered: its module cannot be "
                                             "loaded (%1).")
                                  .arg(QString::fromLocal8Bit(why.c_str()))};
        PrintFailure(failure.text);
        if (request.json)
            Print(stdout, FailureJson(failure, {}, request));
        return int(failure.status);
    }
    // The lookup yields an untyped pointer; taking the type from the header's declaration keeps
    // this call in step with it.
    return reinterpret_cast<decltype(&relayctl_run_through_broker)>(entry)(&request);
}
