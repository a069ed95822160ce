#ifndef KELSPLIT_TESTS_TDF_TEST_CONFIGURATION_H
#define KELSPLIT_TESTS_TDF_TEST_CONFIGURATION_H

// A configuration built in memory for the reader tests: two styles ("plain"
// 1, "alert" 2) and one instance type ("task"), with `idLength`
// identification values per definition block.

#include "tcf/tcf.h"

#include <memory>

inline std::unique_ptr<Configuration> testConfiguration(const char *name, int32_t idLength) {
    auto c = std::make_unique<Configuration>(QString::fromUtf8(name));
    c->setIdLength(idLength);
    c->addStyle(std::make_unique<Style>(QStringLiteral("plain"), 1));
    c->addStyle(std::make_unique<Style>(QStringLiteral("alert"), 2));
    c->addInstanceType(std::make_unique<InstanceType>(c.get(), QStringLiteral("task")));
    return c;
}

#endif
