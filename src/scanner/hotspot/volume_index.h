#pragma once
// The NTFS volume index the table engines read through.
#include "volume_index/mft_reader.h"
#include "volume_index/mft_record.h"
#include "volume_index/ntfs_volume.h"
#include "volume_index/volume_device.h"

// Test probes report it.
#define MARSOLIN_HAS_VOLUME_INDEX 1
