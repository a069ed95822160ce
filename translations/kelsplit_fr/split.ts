<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Error</name>
    <message>
        <source>Error: can't split traces: start context is bigger than size limit.
Error:tip: please increase size limit (-s parameter).
</source>
        <translation>Erreur : impossible de découper les traces : le contexte de départ dépasse la taille limite.
Erreur:conseil : augmentez la taille limite (paramètre -s).
</translation>
    </message>
    <message>
        <source>Error: Traces with loops cannot be splitted.
</source>
        <translation>Erreur : les traces contenant des boucles ne peuvent pas être découpées.
</translation>
    </message>
    <message>
        <source>Error: can't read file &quot;%1&quot;
</source>
        <comment>%1 is a file name</comment>
        <translation>Erreur : impossible de lire le fichier &quot;%1&quot;
</translation>
    </message>
</context>
<context>
    <name>Warning</name>
    <message>
        <source>Warning: can't remove file &quot;%1&quot;
</source>
        <comment>%1 is a file name</comment>
        <translation>Attention : impossible de supprimer le fichier &quot;%1&quot;
</translation>
    </message>
</context>
<context>
    <name>Verbose Mode</name>
    <message>
        <source>Writting: &quot;%1&quot;
</source>
        <comment>%1 is a file name</comment>
        <translation>Écriture : &quot;%1&quot;
</translation>
    </message>
    <message>
        <source>&quot;%1&quot;:removed %2[%3] bytes (-remove_last)
</source>
        <comment>%1 is a file name, %2 and %3 a size</comment>
        <translation>&quot;%1&quot; : %2 octets supprimés [%3 au total] (-remove_last)
</translation>
    </message>
</context>
<context>
    <name>Internal Error</name>
    <message>
        <source>Internal Error: unhandled tdf_type case (%1)
</source>
        <comment>%1 is an object type code (a number)</comment>
        <translation>Erreur interne : type d'objet tdf non traité (%1)
</translation>
    </message>
    <message>
        <source>Internal Error: can't remove %1 from '%2'
</source>
        <comment>%1 is a What name, %2 a List Name</comment>
        <translation>Erreur interne : impossible de retirer %1 de « %2 »
</translation>
    </message>
</context>
<context>
    <name>Title</name>
    <message>
        <source>NEXT TRACES</source>
        <comment>Title of Synchronisation</comment>
        <translation>TRACES SUIVANTES</translation>
    </message>
    <message>
        <source>PREV. TRACES</source>
        <comment>Title of Synchronisation</comment>
        <translation>TRACES PRÉC.</translation>
    </message>
</context>
<context>
    <name>What</name>
    <message>
        <source>message call</source>
        <translation>appel de message</translation>
    </message>
    <message>
        <source>message note</source>
        <translation>note de message</translation>
    </message>
    <message>
        <source>message glyph</source>
        <translation>glyphe de message</translation>
    </message>
    <message>
        <source>return glyph</source>
        <translation>glyphe de retour</translation>
    </message>
    <message>
        <source>message</source>
        <translation>message</translation>
    </message>
    <message>
        <source>message return</source>
        <translation>retour de message</translation>
    </message>
    <message>
        <source>creation message note</source>
        <translation>note du message de création</translation>
    </message>
    <message>
        <source>instance destruction message note</source>
        <translation>note du message de destruction d'instance</translation>
    </message>
    <message>
        <source>creation message</source>
        <translation>message de création</translation>
    </message>
    <message>
        <source>instance destruction message</source>
        <translation>message de destruction d'instance</translation>
    </message>
    <message>
        <source>call of creation message</source>
        <translation>appel du message de création</translation>
    </message>
    <message>
        <source>call of instance destruction message</source>
        <translation>appel du message de destruction d'instance</translation>
    </message>
    <message>
        <source>return of creation message</source>
        <translation>retour du message de création</translation>
    </message>
    <message>
        <source>return of instance destruction message</source>
        <translation>retour du message de destruction d'instance</translation>
    </message>
    <message>
        <source>instance</source>
        <translation>instance</translation>
    </message>
    <message>
        <source>instance delete</source>
        <translation>destruction d'instance</translation>
    </message>
    <message>
        <source>note</source>
        <translation>note</translation>
    </message>
    <message>
        <source>glyph</source>
        <translation>glyphe</translation>
    </message>
    <message>
        <source>action</source>
        <translation>action</translation>
    </message>
</context>
<context>
    <name>List Name</name>
    <message>
        <source>objects list</source>
        <translation>liste des objets</translation>
    </message>
    <message>
        <source>message call list</source>
        <translation>liste des appels de message</translation>
    </message>
    <message>
        <source>message return list</source>
        <translation>liste des retours de message</translation>
    </message>
    <message>
        <source>pending messages list</source>
        <translation>liste des messages en attente</translation>
    </message>
    <message>
        <source>messages list</source>
        <translation>liste des messages</translation>
    </message>
    <message>
        <source>instances list</source>
        <translation>liste des instances</translation>
    </message>
    <message>
        <source>instances hash</source>
        <translation>table des instances</translation>
    </message>
    <message>
        <source>instances delete list</source>
        <translation>liste des destructions d'instance</translation>
    </message>
    <message>
        <source>actions list</source>
        <translation>liste des actions</translation>
    </message>
</context>
</TS>
