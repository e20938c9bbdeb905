#pragma once

#include "host/server/session_service.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace ryn {

// The session's services and which of them handles each message type. Filled before the server
// starts; read on the server queue.
class ServiceTable {
public:
    // A type already named by an earlier service goes to this one.
    void add(std::shared_ptr<SessionService> service);
    SessionService* serviceFor(StreamMessage::Type type) const;

    // Tells every service, in the order they were added.
    template <typename Call>
    void tellAll(const Call& call) const
    {
        for (const auto& service : services_)
            call(*service);
    }

private:
    std::vector<std::shared_ptr<SessionService>> services_;
    std::unordered_map<StreamMessage::Type, SessionService*> byType_;
};

} // namespace ryn
