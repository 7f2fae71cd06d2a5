#ifndef ZQ_BASE_ZQ_BASE_H
#define ZQ_BASE_ZQ_BASE_H

// Everything the library offers, in one include.

#include "core/zq_base/crypto/base64.h"
#include "core/zq_base/crypto/md5.h"
#include "core/zq_base/crypto/sha1.h"
#include "core/zq_base/db/sqlite3.h"
#include "core/zq_base/filesystem/directory.h"
#include "core/zq_base/filesystem/path.h"
#include "core/zq_base/logger/logger.h"
#include "core/zq_base/media/media.h"
#include "core/zq_base/network/download.h"
#include "core/zq_base/network/httpdl.h"
#include "core/zq_base/service/local_service.h"
#include "core/zq_base/string/string_converter.h"
#include "core/zq_base/string/string_helper.h"
#include "core/zq_base/string/string_windowsfun.h"

#endif  // ZQ_BASE_ZQ_BASE_H
