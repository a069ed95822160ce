<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A French catalogue that translates one message only, so that the cases
     can show a message missing from an installed catalogue falling back to
     its English source text. -->
<TS version="2.1" language="fr_FR">
<context>
    <name>Verbose Mode</name>
    <message>
        <source>%1:split not done since file is not enough large.
</source>
        <comment>%1 is a file name</comment>
        <translation>%1:découpage non fait car le fichier n&apos;est pas assez gros.
</translation>
    </message>
</context>
</TS>
