// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/broker_module.h"

#include "console/printing.h"
#include "console/relays_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <dlfcn.h>

int RunBrokerModule(const Request &request)
{
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/" RELAYCTL_BROKER_MODULE));
    // Never closed: the MQTT client's objects and libmosquitto's handlers stay to the end.
    void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    void *entry = module != nullptr ? ::dlsym(module, BrokerEntryName) : nullptr;
    if (entry == nullptr) {
        const Failure failure{ExitStatus::Usage,
                              QStringLiteral("--broker is not offered: its module cannot be "
                                             "loaded (%1).")
                                  .arg(QString::fromLocal8Bit(::dlerror()))};
        PrintFailure(failure.text);
        if (request.json)
            Print(stdout, FailureJson(failure, {}, request));
        return int(failure.status);
    }
    return reinterpret_cast<decltype(&relayctl_run_through_broker)>(entry)(&request);
}
