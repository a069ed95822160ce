#ifndef KELSPLIT_BASE_ERROR_H
#define KELSPLIT_BASE_ERROR_H

#include <QString>

// Problems found at a place in an input file, in the compiler form
// "file:line:column:message". Errors are counted; warnings are not.

extern int errorCount;

void reportError(const QString &message, const QString &fileName, int line, int column);
void reportWarning(const QString &message, const QString &fileName, int line, int column);

#endif
