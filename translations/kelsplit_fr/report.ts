<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Report</name>
    <message>
        <source>%1/%2 MB (%3%), parts %4, %5 elapsed, %6 MB/s, %7 left</source>
        <comment>%1 and %2 are sizes, %3 a percentage, %4 a number of parts, %5 and %7 durations, %6 a speed</comment>
        <translation>%1/%2 Mo (%3%), parties %4, %5 écoulé, %6 Mo/s, reste %7</translation>
    </message>
    <message>
        <source>%1/%2 MB (%3%), parts %4, %5 elapsed, %6 MB/s</source>
        <comment>%1 and %2 are sizes, %3 a percentage, %4 a number of parts, %5 a duration, %6 a speed</comment>
        <translation>%1/%2 Mo (%3%), parties %4, %5 écoulé, %6 Mo/s</translation>
    </message>
    <message>
        <source>Summary of the split of &quot;%1&quot;:
</source>
        <comment>%1 is a file name</comment>
        <translation>Bilan du découpage de &quot;%1&quot; :
</translation>
    </message>
    <message>
        <source>Summary of the split of &quot;%1&quot;, ended by an error; written before it:
</source>
        <comment>%1 is a file name</comment>
        <translation>Bilan du découpage de &quot;%1&quot;, arrêté par une erreur ; écrit avant elle :
</translation>
    </message>
    <message>
        <source>Summary of the split of &quot;%1&quot; by -check; no file was written:
</source>
        <comment>%1 is a file name</comment>
        <translation>Bilan du découpage de &quot;%1&quot; par -check ; aucun fichier n'a été écrit :
</translation>
    </message>
    <message>
        <source>Summary of the split of &quot;%1&quot; by -check, ended by an error; no file was written:
</source>
        <comment>%1 is a file name</comment>
        <translation>Bilan du découpage de &quot;%1&quot; par -check, arrêté par une erreur ; aucun fichier n'a été écrit :
</translation>
    </message>
    <message>
        <source>Summary of the split of &quot;%1&quot; by -check; no part was written, only the index:
</source>
        <comment>%1 is a file name</comment>
        <translation>Bilan du découpage de &quot;%1&quot; par -check ; aucune partie n'a été écrite, seulement l'index :
</translation>
    </message>
    <message>
        <source>Summary of the split of &quot;%1&quot; by -check, ended by an error; no part was written:
</source>
        <comment>%1 is a file name</comment>
        <translation>Bilan du découpage de &quot;%1&quot; par -check, arrêté par une erreur ; aucune partie n'a été écrite :
</translation>
    </message>
    <message>
        <source>  input: %1 bytes (%2 MB), %3 lines read
</source>
        <comment>%1 is a size in bytes, %2 in megabytes, %3 a number of lines</comment>
        <translation>  entrée : %1 octets (%2 Mo), %3 lignes lues
</translation>
    </message>
    <message>
        <source>  parts: %1, %2 bytes in all (%3 % more than the input)
</source>
        <comment>%1 is a number of parts, %2 a size, %3 a percentage</comment>
        <translation>  parties : %1, %2 octets en tout (%3 % de plus que l'entrée)
</translation>
    </message>
    <message>
        <source>  parts: %1, %2 bytes in all (%3 % less than the input)
</source>
        <comment>%1 is a number of parts, %2 a size, %3 a percentage</comment>
        <translation>  parties : %1, %2 octets en tout (%3 % de moins que l'entrée)
</translation>
    </message>
    <message>
        <source>  parts: %1, %2 bytes in all
</source>
        <comment>%1 is a number of parts, %2 a size</comment>
        <translation>  parties : %1, %2 octets en tout
</translation>
    </message>
    <message>
        <source>  writing failed at &quot;%1&quot;: that part and any after it are missing or incomplete
</source>
        <comment>%1 is a file name</comment>
        <translation>  l'écriture a échoué à &quot;%1&quot; : cette partie et les suivantes manquent ou sont incomplètes
</translation>
    </message>
    <message>
        <source>  removed by -remove_last: %1 parts, %2 bytes
</source>
        <comment>%1 is a number of parts, %2 a size</comment>
        <translation>  supprimé par -remove_last : %1 parties, %2 octets
</translation>
    </message>
    <message>
        <source>  largest start context: %1 bytes (%2 KB), part %3
</source>
        <comment>%1 is a size in bytes, %2 in kilobytes, %3 a part number</comment>
        <translation>  plus grand contexte de départ : %1 octets (%2 Ko), partie %3
</translation>
    </message>
    <message>
        <source>  largest start context: none, no part was cut
</source>
        <translation>  plus grand contexte de départ : aucun, aucune partie n'a été coupée
</translation>
    </message>
    <message>
        <source>  diagnostics of the TDF file: errors %1, warnings %2, lines skipped after errors %3
</source>
        <comment>%1, %2 and %3 are numbers</comment>
        <translation>  diagnostics du fichier TDF : erreurs %1, avertissements %2, lignes sautées après des erreurs %3
</translation>
    </message>
    <message>
        <source>  elapsed: %1 s, %2 MB/s
</source>
        <comment>%1 is a duration in seconds, %2 a speed</comment>
        <translation>  durée : %1 s, %2 Mo/s
</translation>
    </message>
    <message>
        <source>Summary of &quot;%1&quot;: %2 bytes, below the size limit; left whole, not split.
</source>
        <comment>%1 is a file name, %2 a size in bytes</comment>
        <translation>Bilan de &quot;%1&quot; : %2 octets, sous la taille limite ; laissé entier, non découpé.
</translation>
    </message>
</context>
<context>
    <name>Error</name>
    <message>
        <source>Error: -strict: the TDF file &quot;%1&quot; has %2 diagnostics (errors and warnings).
</source>
        <comment>%1 is a file name, %2 a number</comment>
        <translation>Erreur : -strict : le fichier TDF &quot;%1&quot; a %2 diagnostics (erreurs et avertissements).
</translation>
    </message>
    <message>
        <source>Error:tip: the start context of part %1 is %2 KB: it fits in parts of -s %2 or more.
</source>
        <comment>%1 is a part number, %2 a size in kilobytes</comment>
        <translation>Erreur:conseil : le contexte de départ de la partie %1 fait %2 Ko : il tient dans des parties de -s %2 ou plus.
</translation>
    </message>
</context>
<context>
    <name>Warning</name>
    <message>
        <source>Warning: &quot;%1&quot;, a part file of an earlier split, follows the last part of this run: a viewer would chain it to this run's parts (-clean deletes it).
</source>
        <comment>%1 is a file name</comment>
        <translation>Attention : &quot;%1&quot;, une partie d'un découpage précédent, suit la dernière partie de ce découpage : une visionneuse l'enchaînerait à ses parties (-clean la supprime).
</translation>
    </message>
    <message>
        <source>Warning: %1 part files of an earlier split follow the last part of this run, &quot;%2&quot; to &quot;%3&quot;: a viewer would chain them to this run's parts (-clean deletes them).
</source>
        <comment>%1 is a number of files, %2 and %3 file names</comment>
        <translation>Attention : %1 parties d'un découpage précédent suivent la dernière partie de ce découpage, de &quot;%2&quot; à &quot;%3&quot; : une visionneuse les enchaînerait à ses parties (-clean les supprime).
</translation>
    </message>
    <message>
        <source>Warning: &quot;%1&quot; follows the last part of this run and was not deleted: -clean deletes only regular files that begin as a part written by kelsplit and are not inputs.
</source>
        <comment>%1 is a file name</comment>
        <translation>Attention : &quot;%1&quot; suit la dernière partie de ce découpage et n'a pas été supprimé : -clean ne supprime que des fichiers ordinaires qui commencent comme une partie écrite par kelsplit et ne sont pas des entrées.
</translation>
    </message>
    <message>
        <source>Warning: %1 files named like parts follow the last part of this run and were not deleted, &quot;%2&quot; to &quot;%3&quot;: -clean deletes only regular files that begin as a part written by kelsplit and are not inputs.
</source>
        <comment>%1 is a number of files, %2 and %3 file names</comment>
        <translation>Attention : %1 fichiers nommés comme des parties suivent la dernière partie de ce découpage et n'ont pas été supprimés, de &quot;%2&quot; à &quot;%3&quot; : -clean ne supprime que des fichiers ordinaires qui commencent comme une partie écrite par kelsplit et ne sont pas des entrées.
</translation>
    </message>
</context>
<context>
    <name>Verbose Mode</name>
    <message>
        <source>Deleted &quot;%1&quot;, a part file of an earlier split (-clean).
</source>
        <comment>%1 is a file name</comment>
        <translation>Supprimé : &quot;%1&quot;, une partie d'un découpage précédent (-clean).
</translation>
    </message>
    <message>
        <source>Deleted %1 part files of an earlier split, &quot;%2&quot; to &quot;%3&quot; (-clean).
</source>
        <comment>%1 is a number of files, %2 and %3 file names</comment>
        <translation>Supprimées : %1 parties d'un découpage précédent, de &quot;%2&quot; à &quot;%3&quot; (-clean).
</translation>
    </message>
</context>
</TS>
