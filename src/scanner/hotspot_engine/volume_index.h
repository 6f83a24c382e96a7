#pragma once
// The NTFS volume index (table reader and records) comes from its own
// branch of work; until it is in the build, the table engine answers an
// error and every drive is walked.
#if __has_include("scanner/big_files_engine/mft_reader.h")
#define MARSOLIN_HAS_VOLUME_INDEX 1
#include "scanner/big_files_engine/mft_reader.h"
#include "scanner/big_files_engine/mft_record.h"
#include "scanner/big_files_engine/ntfs_volume.h"
#include "scanner/big_files_engine/volume_device.h"
#else
#define MARSOLIN_HAS_VOLUME_INDEX 0
#endif
