<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Load TCF</name>
    <message>
        <source>%1 must be %2</source>
        <comment>%1 is a tag name, %2 a Resource Type</comment>
        <translation>%1 doit être %2</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; already defined.</source>
        <comment>%1 is a tag name, %2 the value</comment>
        <translation>%1 &quot;%2&quot; déjà défini.</translation>
    </message>
    <message>
        <source>tcf.control_flow must be FLAT or NESTED identifier.</source>
        <translation>tcf.control_flow doit être l&apos;identificateur FLAT ou NESTED.</translation>
    </message>
    <message>
        <source>undefined style %1 for %2</source>
        <comment>%1 is a style number, %2 a string</comment>
        <translation>style %1 non défini pour %2</translation>
    </message>
    <message>
        <source>undefined style %1 for tcf.instance_type.style.
</source>
        <comment>%1 is a number</comment>
        <translation>style %1 non défini pour tcf.instance_type.style.
</translation>
    </message>
    <message>
        <source>tcf.thread_state.name must defined.</source>
        <translation>tcf.thread_state.name doit être défini.</translation>
    </message>
    <message>
        <source>tcf.glyph.name must defined.</source>
        <translation>tcf.glyph.name doit être défini.</translation>
    </message>
    <message>
        <source>unknown identifier into %1 list</source>
        <comment>%1 is a list name</comment>
        <translation>identificateur inconnu dans la liste %1</translation>
    </message>
    <message>
        <source>unhandled resource type (%1) into %2 list</source>
        <comment>%1 is a number, %2 a string</comment>
        <translation>type de ressource non géré (%1) dans la liste %2</translation>
    </message>
    <message>
        <source>file larger than %1 bytes, the most a TCF file may hold</source>
        <comment>%1 is a number</comment>
        <translation>fichier de plus de %1 octets, le maximum pour un fichier TCF</translation>
    </message>
    <message>
        <source>file holds no entry</source>
        <translation>le fichier ne contient aucune entrée</translation>
    </message>
    <message>
        <source>end of file</source>
        <translation>la fin du fichier</translation>
    </message>
    <message>
        <source>a string</source>
        <translation>une chaîne</translation>
    </message>
    <message>
        <source>unexpected character %1</source>
        <translation>caractère inattendu %1</translation>
    </message>
    <message>
        <source>malformed integer %1</source>
        <translation>entier mal formé %1</translation>
    </message>
    <message>
        <source>integer %1 out of 32-bit range</source>
        <translation>entier %1 hors de l&apos;intervalle des 32 bits</translation>
    </message>
    <message>
        <source>string not closed before the end of its line</source>
        <translation>chaîne non fermée avant la fin de sa ligne</translation>
    </message>
    <message>
        <source>unknown escape &quot;\%1&quot; in string</source>
        <translation>échappement inconnu &quot;\%1&quot; dans une chaîne</translation>
    </message>
    <message>
        <source>expected a name or &apos;}&apos;, found %1</source>
        <translation>nom ou &apos;}&apos; attendu, trouvé %1</translation>
    </message>
    <message>
        <source>expected a name, found %1</source>
        <translation>nom attendu, trouvé %1</translation>
    </message>
    <message>
        <source>expected &apos;=&apos; or &apos;{&apos; after &quot;%1&quot;, found %2</source>
        <translation>&apos;=&apos; ou &apos;{&apos; attendu après &quot;%1&quot;, trouvé %2</translation>
    </message>
    <message>
        <source>expected a value, found %1</source>
        <translation>valeur attendue, trouvé %1</translation>
    </message>
    <message>
        <source>groups and lists nested too deeply</source>
        <translation>groupes et listes imbriqués trop profondément</translation>
    </message>
    <message>
        <source>expected &apos;,&apos; or &apos;)&apos; in list, found %1</source>
        <translation>&apos;,&apos; ou &apos;)&apos; attendu dans la liste, trouvé %1</translation>
    </message>
    <message>
        <source>expected an integer in rgb value, found %1</source>
        <translation>entier attendu dans la valeur rgb, trouvé %1</translation>
    </message>
    <message>
        <source>rgb component %1 out of range 0 to 255</source>
        <translation>composante rgb %1 hors de l&apos;intervalle 0 à 255</translation>
    </message>
    <message>
        <source>expected &apos;,&apos; in rgb value, found %1</source>
        <translation>&apos;,&apos; attendu dans la valeur rgb, trouvé %1</translation>
    </message>
    <message>
        <source>expected &apos;)&apos; after rgb value, found %1</source>
        <translation>&apos;)&apos; attendu après la valeur rgb, trouvé %1</translation>
    </message>
</context>
<context>
    <name>Resource Type</name>
    <message>
        <source>a string</source>
        <translation>une chaîne</translation>
    </message>
    <message>
        <source>a defined string</source>
        <translation>une chaîne définie</translation>
    </message>
    <message>
        <source>a group</source>
        <translation>un groupe</translation>
    </message>
    <message>
        <source>an integer</source>
        <translation>un entier</translation>
    </message>
    <message>
        <source>a defined integer</source>
        <translation>un entier défini</translation>
    </message>
    <message>
        <source>a list</source>
        <translation>une liste</translation>
    </message>
    <message>
        <source>a rgb value</source>
        <translation>une valeur rgb</translation>
    </message>
    <message>
        <source>an identifier list</source>
        <translation>une liste d&apos;identificateurs</translation>
    </message>
    <message>
        <source>an identifier or an identifier list</source>
        <translation>un identificateur ou une liste d&apos;identificateurs</translation>
    </message>
    <message>
        <source>an identifier</source>
        <translation>un identificateur</translation>
    </message>
    <message>
        <source>a defined identifier</source>
        <translation>un identificateur défini</translation>
    </message>
    <message>
        <source>a boolean</source>
        <translation>un booléen</translation>
    </message>
</context>
<context>
    <name>Naming</name>
    <message>
        <source>obj%1:%2</source>
        <comment>%1 is an occurence number, %2 a class name; result is displayed in trace viewer</comment>
        <translation>obj%1:%2</translation>
    </message>
    <message>
        <source>Loop%1:%2</source>
        <comment>%1 is a loop id (ie 3.2.8), %2 the number of iteration; this string is displayed a the loop name</comment>
        <translation>Boucle%1:%2</translation>
    </message>
</context>
</TS>
