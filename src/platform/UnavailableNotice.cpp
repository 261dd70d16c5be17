#include "platform/UnavailableNotice.h"

#include "runtime/AppLog.h"

namespace lumenfly {

void UnavailableNotice::report() const
{
    std::call_once(reported, [this] {
        static const SystemLogger log = AppLog::make(QStringLiteral("platform"));
        log.log(LogType::notice, "%{public}@: not available on this system", {facility});
    });
}

} // namespace lumenfly
