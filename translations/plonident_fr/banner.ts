<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>kelsplit</name>
    <message>
        <source>
%1 %2 %3
%4 %5
</source>
        <translation>
%1 %2 %3
%4 %5
</translation>
    </message>
</context>
<context>
    <name>PLONIdent</name>
    <message>
        <source>Vornex</source>
        <translation>Vornex</translation>
    </message>
    <message>
        <source>kelsplit</source>
        <translation>kelsplit</translation>
    </message>
    <message>
        <source>Copyright (c) 2026 Vornex.</source>
        <translation>Copyright (c) 2026 Vornex.</translation>
    </message>
    <message>
        <source>All rights reserved.</source>
        <translation>Tous droits réservés.</translation>
    </message>
</context>
</TS>
