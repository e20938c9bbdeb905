#pragma once

#include "platform/net/session_connection.h"

#include <QMutex>

#include <algorithm>
#include <vector>

namespace ryn {

// Who the server serves: the current guest (`connection`), the viewer whose messages are obeyed
// (`authorizedConnection`), the guest's relayed connection (`relayConnection`), and every viewer
// that receives the picture (`viewers_`). The server queue moves connections through these roles
// (SessionRegistry); the encoder's threads read them, so each step takes the lock for itself alone.
class ViewerSet {
public:
    using Ptr = net::SessionConnection::Ptr;
    using Raw = const net::SessionConnection*;

    Ptr guest() const { return read(guest_); }
    Ptr authorized() const { return read(authorized_); }
    Ptr relay() const { return read(relay_); }

    bool isGuest(Raw connection) const { return is(guest_, connection); }
    bool isAuthorized(Raw connection) const { return is(authorized_, connection); }
    bool isRelay(Raw connection) const { return is(relay_, connection); }

    // The connection takes the guest's place; the viewers before it go.
    void replaceGuest(Ptr connection)
    {
        QMutexLocker lock(&lock_);
        guest_ = std::move(connection);
        viewers_.clear();
        awaitingKeyFrame_.clear();
    }
    // The admitted connection joins the viewers and is obeyed; it is the relayed connection when
    // it came relayed, and then no other is.
    void authorize(const Ptr& connection, bool relayed)
    {
        QMutexLocker lock(&lock_);
        addLocked(connection);
        authorized_ = connection;
        relay_ = relayed ? connection : nullptr;
    }
    // The connection leaves the viewers and its roles; true when it was the guest. It stops being
    // the obeyed viewer only when it was the guest too.
    bool leave(Raw connection)
    {
        QMutexLocker lock(&lock_);
        pruneLocked(connection);
        if (relay_.get() == connection)
            relay_ = nullptr;
        if (guest_.get() != connection || !connection)
            return false;
        guest_ = nullptr;
        if (authorized_.get() == connection)
            authorized_ = nullptr;
        return true;
    }
    // No connection is the guest, the obeyed viewer or the relayed one; the viewers stay.
    void releaseRoles()
    {
        QMutexLocker lock(&lock_);
        guest_ = nullptr;
        authorized_ = nullptr;
        relay_ = nullptr;
    }

    // The viewers that receive the picture, in the order they came.
    std::vector<Ptr> viewers() const
    {
        QMutexLocker lock(&lock_);
        return viewers_;
    }
    // Drops every cancelled viewer, and `connection` when given.
    void prune(Raw connection = nullptr)
    {
        QMutexLocker lock(&lock_);
        pruneLocked(connection);
    }
    // Prunes, then counts.
    int count()
    {
        QMutexLocker lock(&lock_);
        pruneLocked(nullptr);
        return int(viewers_.size());
    }
    // Prunes, then adds the connection unless it is there already.
    void add(const Ptr& connection)
    {
        QMutexLocker lock(&lock_);
        addLocked(connection);
    }
    // The viewers a frame goes to: with a key frame every one, and none waits any more.
    std::vector<Ptr> pictureViewers(bool keyFrame)
    {
        QMutexLocker lock(&lock_);
        if (keyFrame)
            awaitingKeyFrame_.clear();
        std::vector<Ptr> viewers = viewers_;
        std::erase_if(viewers, [this](const Ptr& viewer) {
            return std::find(awaitingKeyFrame_.begin(), awaitingKeyFrame_.end(), viewer) != awaitingKeyFrame_.end();
        });
        return viewers;
    }

    // Forgets everyone; the connections, to be cancelled by the caller.
    std::vector<Ptr> takeAll()
    {
        QMutexLocker lock(&lock_);
        std::vector<Ptr> all = std::move(viewers_);
        viewers_.clear();
        awaitingKeyFrame_.clear();
        if (guest_)
            all.push_back(std::move(guest_));
        guest_ = nullptr;
        authorized_ = nullptr;
        relay_ = nullptr;
        return all;
    }

private:
    Ptr read(const Ptr& field) const
    {
        QMutexLocker lock(&lock_);
        return field;
    }
    bool is(const Ptr& field, Raw connection) const
    {
        QMutexLocker lock(&lock_);
        return field && field.get() == connection;
    }
    // A viewer added waits for a key frame: the frames before it cannot be decoded without the
    // ones it never got.
    void addLocked(const Ptr& connection)
    {
        pruneLocked(nullptr);
        if (std::find(viewers_.begin(), viewers_.end(), connection) == viewers_.end()) {
            viewers_.push_back(connection);
            awaitingKeyFrame_.push_back(connection);
        }
    }
    void pruneLocked(Raw connection)
    {
        const auto gone = [connection](const Ptr& viewer) {
            return viewer.get() == connection || viewer->state() == net::SessionConnection::State::cancelled;
        };
        std::erase_if(viewers_, gone);
        std::erase_if(awaitingKeyFrame_, gone);
    }

    mutable QMutex lock_;
    Ptr guest_;
    Ptr authorized_;
    Ptr relay_;
    std::vector<Ptr> viewers_;
    std::vector<Ptr> awaitingKeyFrame_;
};

} // namespace ryn
