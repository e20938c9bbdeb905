#pragma once

#include "platform/rtc/layer_thread.h"

#include <glib-object.h>

#include <memory>

namespace ryn::rtc {

// Shares one reference to a GObject (a GStreamer element, a data channel, the ICE agent). The
// reference is given up on the layer's thread, so an object's last reference never drops, and its
// finalisation never runs, on one of GStreamer's streaming threads or under a caller's lock.
template <typename T>
std::shared_ptr<T> adoptObject(T* object)
{
    if (!object)
        return nullptr;
    return std::shared_ptr<T>(object, [](T* owned) { postToLayerThread([owned] { g_object_unref(owned); }); });
}

// Connects a C callback to a GObject signal with a weak pointer to `owner` as its user data (see
// ownerOf); the pointer is freed with the connection.
template <typename Owner>
gulong connectWeakly(gpointer instance, const char* signal, GCallback callback, const std::weak_ptr<Owner>& owner)
{
    return g_signal_connect_data(instance, signal, callback, new std::weak_ptr<Owner>(owner),
                                 [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Owner>*>(data); },
                                 GConnectFlags(0));
}

// The owner a callback connected by connectWeakly runs for, or nothing once it is gone.
template <typename Owner>
std::shared_ptr<Owner> ownerOf(gpointer data)
{
    return static_cast<std::weak_ptr<Owner>*>(data)->lock();
}

} // namespace ryn::rtc
