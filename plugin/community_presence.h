// Which of the plug-in's USB devices are plugged in, read from sysfs without
// the device library: the service's hot-plug thread may ask while the
// operation thread drives the library.
#ifndef PLUGIN_COMMUNITY_PRESENCE_H_
#define PLUGIN_COMMUNITY_PRESENCE_H_

#include "biometric_common.h"

#ifdef __cplusplus
extern "C" {
#endif

// Number of USB devices in the sysfs device folder whose vendor and product
// ids are a row of the record's USB id table, less those the kernel answers
// "no device" for through their node /dev/bus/usb/BBB/DDD (from their
// busnum and devnum files): a device whose transfers fail for good, or that
// left, is not counted while its sysfs entry lingers. 0 when the folder
// cannot be read.
int community_present_devices(const bio_dev *dev);

// Test hook: reads the devices from `dir` (one folder per device holding
// idVendor and idProduct files, and busnum and devnum ones) instead of
// /sys/bus/usb/devices; NULL restores that folder.
void community_set_usb_devices_dir(const char *dir);
// Test hook: looks for the devices' nodes under `dir` (BBB/DDD) instead of
// /dev/bus/usb; NULL restores that folder.
void community_set_usb_nodes_dir(const char *dir);

// Opens a device's node as open(2) does: a descriptor, or -1 with errno set.
typedef int (*community_node_open_fn)(const char *path, int flags);
// Asks an open node as ioctl(2) does: -1 with errno set on failure.
typedef int (*community_node_ioctl_fn)(int fd, unsigned long request, void *arg);
// Test hook: opens the devices' nodes through `open_node` and asks them for
// their connection through `ioctl_node` instead of open(2) and ioctl(2);
// NULL restores the real call.
void community_set_usb_node_calls(community_node_open_fn open_node,
                                  community_node_ioctl_fn ioctl_node);

#ifdef __cplusplus
}
#endif

#endif  // PLUGIN_COMMUNITY_PRESENCE_H_
