/*
 * Routes each message type to its service: services_ keeps the services alive, and byType_ holds
 * plain pointers into them.
 */
#include "host/server/service_table.h"

namespace ryn {

void ServiceTable::add(std::shared_ptr<SessionService> service)
{
    for (const StreamMessage::Type type : service->messageTypes())
        byType_[type] = service.get();
    services_.push_back(std::move(service));
}

SessionService* ServiceTable::serviceFor(StreamMessage::Type type) const
{
    const auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

} // namespace ryn
