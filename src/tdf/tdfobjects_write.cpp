// Record lines of every trace object, written through the part's writer.
// The bodies are empty until the writer exists; kinds that write nothing
// (the base object, deletions of all instances, definition blocks,
// thread-information entries, new-trace markers) keep them empty.

#include "tdf/tdf_db.h"
#include "tdf/tdfobjects.h"

void TDFObject::write(TDFWriter &) const {}
void TDFInstance::write(TDFWriter &) const {}
void TDFMessage::write(TDFWriter &) const {}
void TDFMessageCall::write(TDFWriter &) const {}
void TDFMessageReturn::write(TDFWriter &) const {}
void TDFInstanceDelete::write(TDFWriter &) const {}
void TDFInstanceDeleteAll::write(TDFWriter &) const {}
void TDFNote::write(TDFWriter &) const {}
void TDFGlyph::write(TDFWriter &) const {}
void TDFSynchronisation::write(TDFWriter &) const {}
void TDFAction::write(TDFWriter &) const {}
void TDFLoopStart::write(TDFWriter &) const {}
void TDFLoopEnd::write(TDFWriter &) const {}
void TDFDefinitionBlock::write(TDFWriter &) const {}
void TDFThreadInfo::write(TDFWriter &) const {}
void TDFNewTrace::write(TDFWriter &) const {}
void TDFTriggerStart::write(TDFWriter &) const {}
void TDFTriggerStop::write(TDFWriter &) const {}
void TDFExternalTrigger::write(TDFWriter &) const {}
