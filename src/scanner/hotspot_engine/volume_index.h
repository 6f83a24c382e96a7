#pragma once
// The NTFS volume index the table engines read through.
#include "scanner/big_files_engine/mft_reader.h"
#include "scanner/big_files_engine/mft_record.h"
#include "scanner/big_files_engine/ntfs_volume.h"
#include "scanner/big_files_engine/volume_device.h"

// Test probes report it.
#define MARSOLIN_HAS_VOLUME_INDEX 1
