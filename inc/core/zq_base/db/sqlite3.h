#ifndef ZQ_BASE_DB_SQLITE3_H
#define ZQ_BASE_DB_SQLITE3_H

#include "core/zq_base/export.h"

#endif  // ZQ_BASE_DB_SQLITE3_H
