#include "qfptrstandin.h"

#include <QtGlobal>

// The library's entry point. Every call creates a fresh register from the
// configuration file named in the environment, so each user of the library
// starts from a known state.
extern "C" Q_DECL_EXPORT FptrInterface *CreateFptrInterface(int version)
{
    if (version != kFptrInterfaceVersion)
        return nullptr;
    const QFptrStandIn::Config config =
            QFptrStandIn::readConfig(qEnvironmentVariable("NORDEL_ATOL_CONFIG"));
    if (config.value(QStringLiteral("refuse")).toInt() != 0)
        return nullptr;
    return new QFptrStandIn(config);
}
