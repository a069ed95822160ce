// Trace records of instances, messages, annotations, actions,
// synchronisations, triggers, clock, heap, threads and loops. Not read yet:
// every handler creates nothing.

#include "tdf/tdfreader.h"

TDFObject *TDFReader::recordNI(const char *, bool &, qint32 &) { return nullptr; }
TDFObject *TDFReader::recordDI(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordDA(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordCI(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordMC(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordME(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordMR(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordNO(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordGL(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordST(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordLK(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordAC(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordBA(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordEA(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordSY(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordSA(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordET(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordGA(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordGS(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordNT(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordTM(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordTS(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordTU(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordHS(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordTI(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordLS(const char *, bool &) { return nullptr; }
TDFObject *TDFReader::recordLE(const char *, bool &) { return nullptr; }
