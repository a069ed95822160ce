<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Error</name>
    <message>
        <source>number overflow</source>
        <translation>dépassement de capacité du nombre</translation>
    </message>
    <message>
        <source>bad number</source>
        <translation>nombre incorrect</translation>
    </message>
    <message>
        <source>hexadecimal number must be terminated by &apos;h&apos;</source>
        <translation>un nombre hexadécimal doit se terminer par &apos;h&apos;</translation>
    </message>
    <message>
        <source>32 bits number overflow</source>
        <translation>dépassement de capacité du nombre sur 32 bits</translation>
    </message>
    <message>
        <source>error limit reached, continue to parsing silently.
</source>
        <translation>limite d&apos;erreurs atteinte, l&apos;analyse continue en silence.
</translation>
    </message>
    <message>
        <source>record contains a NUL byte: line ignored.</source>
        <translation>l&apos;enregistrement contient un octet NUL : ligne ignorée.</translation>
    </message>
    <message>
        <source>unknown opcode in TSF file</source>
        <translation>code opération inconnu dans le fichier TSF</translation>
    </message>
    <message>
        <source>unknown opcode or unexpected opcode</source>
        <translation>code opération inconnu ou inattendu</translation>
    </message>
    <message>
        <source>configuration name must be a string</source>
        <translation>le nom de configuration doit être une chaîne</translation>
    </message>
    <message>
        <source>undefined configuration name</source>
        <translation>nom de configuration non défini</translation>
    </message>
    <message>
        <source>configuration mistmatch the current, skipping this definition block</source>
        <translation>la configuration diffère de la configuration courante, ce bloc de définition est ignoré</translation>
    </message>
    <message>
        <source>id statement already defined</source>
        <translation>instruction d&apos;identification déjà définie</translation>
    </message>
    <message>
        <source>undefined configuration id</source>
        <translation>identification de configuration non définie</translation>
    </message>
    <message>
        <source>wrong block identification</source>
        <translation>identification de bloc incorrecte</translation>
    </message>
    <message>
        <source>too many id defined</source>
        <translation>trop de valeurs d&apos;identification</translation>
    </message>
    <message>
        <source>type parameter must be a string</source>
        <translation>le paramètre de type doit être une chaîne</translation>
    </message>
    <message>
        <source>undefined instance type</source>
        <translation>type d&apos;instance non défini</translation>
    </message>
    <message>
        <source>wrong identification</source>
        <translation>identifiant incorrect</translation>
    </message>
    <message>
        <source>id already defined</source>
        <translation>identifiant déjà défini</translation>
    </message>
    <message>
        <source>name parameter must be a string</source>
        <translation>le paramètre de nom doit être une chaîne</translation>
    </message>
    <message>
        <source>can&apos;t read MS number</source>
        <translation>impossible de lire le numéro MS</translation>
    </message>
    <message>
        <source>second parameter must be a string</source>
        <translation>le deuxième paramètre doit être une chaîne</translation>
    </message>
    <message>
        <source>can&apos;t read TX number</source>
        <translation>impossible de lire le numéro TX</translation>
    </message>
    <message>
        <source>super-instance id must be a number</source>
        <translation>l&apos;identifiant de super-instance doit être un nombre</translation>
    </message>
    <message>
        <source>referenced super instance not found</source>
        <translation>super-instance référencée introuvable</translation>
    </message>
    <message>
        <source>source already defined</source>
        <translation>source déjà définie</translation>
    </message>
    <message>
        <source>file name must be a string</source>
        <translation>le nom de fichier doit être une chaîne</translation>
    </message>
    <message>
        <source>wrong date format</source>
        <translation>format de date incorrect</translation>
    </message>
    <message>
        <source>source type must be a string</source>
        <translation>le type de source doit être une chaîne</translation>
    </message>
    <message>
        <source>unknown source type</source>
        <translation>type de source inconnu</translation>
    </message>
    <message>
        <source>definition block has no id</source>
        <translation>le bloc de définition n&apos;a pas d&apos;identification</translation>
    </message>
    <message>
        <source>definition block not found (SF)</source>
        <translation>bloc de définition introuvable (SF)</translation>
    </message>
    <message>
        <source>definition block not found (CS)</source>
        <translation>bloc de définition introuvable (CS)</translation>
    </message>
    <message>
        <source>link id must be a number</source>
        <translation>l&apos;identifiant de lien doit être un nombre</translation>
    </message>
</context>
<context>
    <name>Internal Error</name>
    <message>
        <source>internal error: sf_id overflow</source>
        <translation>erreur interne : dépassement des identifiants sf_id</translation>
    </message>
</context>
<context>
    <name>Warning</name>
    <message>
        <source>due to previous error, restart analyzing at this line (%1 lines skipped)</source>
        <comment>%1 is the number of line skipped</comment>
        <translation>suite à l&apos;erreur précédente, l&apos;analyse reprend à cette ligne (%1 lignes sautées)</translation>
    </message>
</context>
<context>
    <name>Load TDF</name>
    <message>
        <source>Can&apos;t open file &quot;%1&quot;</source>
        <translation>Impossible d&apos;ouvrir le fichier &quot;%1&quot;</translation>
    </message>
</context>
</TS>
