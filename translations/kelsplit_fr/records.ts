<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Error</name>
    <message>
        <source>can&apos;t retrieve static instance.</source>
        <translation>impossible de retrouver l&apos;instance statique.</translation>
    </message>
    <message>
        <source>can&apos;t read instance id.</source>
        <translation>impossible de lire l&apos;identifiant d&apos;instance.</translation>
    </message>
    <message>
        <source>can&apos;t retrieve dynamic instance.</source>
        <translation>impossible de retrouver l&apos;instance dynamique.</translation>
    </message>
    <message>
        <source>can&apos;t retrieve dynamic instance (CI)</source>
        <translation>impossible de retrouver l&apos;instance dynamique (CI)</translation>
    </message>
    <message>
        <source>can&apos;t read message call identifier.</source>
        <translation>impossible de lire l&apos;identifiant de l&apos;appel de message.</translation>
    </message>
    <message>
        <source>can&apos;t read static id of message call.</source>
        <translation>impossible de lire l&apos;identifiant statique de l&apos;appel de message.</translation>
    </message>
    <message>
        <source>message call with out definition block.</source>
        <translation>appel de message sans bloc de définition.</translation>
    </message>
    <message>
        <source>message call id (%1) doesn&apos;t match any one in current definition block.</source>
        <comment>%1 is a number</comment>
        <translation>l&apos;identifiant d&apos;appel de message (%1) ne correspond à aucun du bloc de définition courant.</translation>
    </message>
    <message>
        <source>can&apos;t retrieve instance.</source>
        <translation>impossible de retrouver l&apos;instance.</translation>
    </message>
    <message>
        <source>no definition block while reading message</source>
        <translation>pas de bloc de définition à la lecture du message</translation>
    </message>
    <message>
        <source>can&apos;t read static id of message
</source>
        <translation>impossible de lire l&apos;identifiant statique du message
</translation>
    </message>
    <message>
        <source>can&apos;t read instance id of message target
</source>
        <translation>impossible de lire l&apos;identifiant d&apos;instance du destinataire du message
</translation>
    </message>
    <message>
        <source>can&apos;t read message name</source>
        <translation>impossible de lire le nom du message</translation>
    </message>
    <message>
        <source>message completion on a complete message.</source>
        <translation>complétion d&apos;un message déjà complet.</translation>
    </message>
    <message>
        <source>message completion without model.</source>
        <translation>complétion de message sans modèle.</translation>
    </message>
    <message>
        <source>message completion model doesn&apos;t match call model.</source>
        <translation>le modèle de la complétion ne correspond pas au modèle de l&apos;appel.</translation>
    </message>
    <message>
        <source>message completion without message call</source>
        <translation>complétion de message sans appel de message</translation>
    </message>
    <message>
        <source>message %1 doesn&apos;t match any model in definition block.</source>
        <comment>%1 is a number</comment>
        <translation>le message %1 ne correspond à aucun modèle du bloc de définition.</translation>
    </message>
    <message>
        <source>can&apos;t found corresponding message for return.</source>
        <translation>impossible de trouver le message correspondant au retour.</translation>
    </message>
    <message>
        <source>Unknown text codec &apos;%1&apos;</source>
        <comment>%1 is the text codec name read from traces</comment>
        <translation>Codec de texte inconnu « %1 »</translation>
    </message>
    <message>
        <source>can&apos;t retrieve text, no definition block set.</source>
        <translation>impossible de retrouver le texte, aucun bloc de définition choisi.</translation>
    </message>
    <message>
        <source>can&apos;t retrieve static text.</source>
        <translation>impossible de retrouver le texte statique.</translation>
    </message>
    <message>
        <source>no definition block set.</source>
        <translation>aucun bloc de définition choisi.</translation>
    </message>
    <message>
        <source>definition block without tcf</source>
        <translation>bloc de définition sans tcf</translation>
    </message>
    <message>
        <source>glyph id must be a number.</source>
        <translation>l&apos;identifiant de glyphe doit être un nombre.</translation>
    </message>
    <message>
        <source>can&apos;t retrieve glyph model</source>
        <translation>impossible de retrouver le modèle de glyphe</translation>
    </message>
    <message>
        <source>no current definition block defined (or definition block without tcf link)</source>
        <translation>aucun bloc de définition courant (ou bloc de définition sans lien tcf)</translation>
    </message>
    <message>
        <source>can&apos;t retrieve style</source>
        <translation>impossible de retrouver le style</translation>
    </message>
    <message>
        <source>neither string nor number for action.</source>
        <translation>ni chaîne ni nombre pour l&apos;action.</translation>
    </message>
    <message>
        <source>can&apos;t retrieve text id for action in definition block.</source>
        <translation>impossible de retrouver l&apos;identifiant de texte de l&apos;action dans le bloc de définition.</translation>
    </message>
    <message>
        <source>can&apos;t retrive text id for action in definition block.</source>
        <translation>impossible de retrouver l&apos;identifiant de texte du bloc d&apos;action dans le bloc de définition.</translation>
    </message>
    <message>
        <source>can&apos;t find instance for action.</source>
        <translation>impossible de trouver l&apos;instance de l&apos;action.</translation>
    </message>
    <message>
        <source>neither string nor number for synchronisation.</source>
        <translation>ni chaîne ni nombre pour la synchronisation.</translation>
    </message>
    <message>
        <source>can&apos;t retrieve text id for synchronisation in definition block.</source>
        <translation>impossible de retrouver l&apos;identifiant de texte de la synchronisation dans le bloc de définition.</translation>
    </message>
    <message>
        <source>instance %1 already included into synchronisation.</source>
        <comment>%1 is a number</comment>
        <translation>instance %1 déjà incluse dans la synchronisation.</translation>
    </message>
    <message>
        <source>instance %1 is destroyed at synchronisation time.</source>
        <comment>%1 is a number</comment>
        <translation>l&apos;instance %1 est détruite au moment de la synchronisation.</translation>
    </message>
    <message>
        <source>SA whitout instance: no synchronisation created.</source>
        <translation>SA sans instance : aucune synchronisation créée.</translation>
    </message>
    <message>
        <source>ET opcode already seen in traces</source>
        <translation>code ET déjà rencontré dans les traces</translation>
    </message>
    <message>
        <source>GA opcode cannot be used: not in external trigger mode (ET)</source>
        <translation>le code GA ne peut pas être utilisé : pas en mode de déclenchement externe (ET)</translation>
    </message>
    <message>
        <source>GA opcode already seen in traces</source>
        <translation>code GA déjà rencontré dans les traces</translation>
    </message>
    <message>
        <source>GS opcode cannot be used: not in external trigger mode (ET)</source>
        <translation>le code GS ne peut pas être utilisé : pas en mode de déclenchement externe (ET)</translation>
    </message>
    <message>
        <source>GS opcode already seen in traces</source>
        <translation>code GS déjà rencontré dans les traces</translation>
    </message>
    <message>
        <source>GS opcode cannot be used prior GA one</source>
        <translation>le code GS ne peut pas être utilisé avant le code GA</translation>
    </message>
    <message>
        <source>can&apos;t read time.</source>
        <translation>impossible de lire le temps.</translation>
    </message>
    <message>
        <source>can&apos;t read time step.</source>
        <translation>impossible de lire le pas de temps.</translation>
    </message>
    <message>
        <source>Can&apos;t read time unit.</source>
        <translation>Impossible de lire l&apos;unité de temps.</translation>
    </message>
    <message>
        <source>can&apos;t read heap size.</source>
        <translation>impossible de lire la taille du tas.</translation>
    </message>
    <message>
        <source>no current definition block defined</source>
        <translation>aucun bloc de définition courant</translation>
    </message>
    <message>
        <source>no tcf defined in current definition</source>
        <translation>aucun tcf défini dans la définition courante</translation>
    </message>
    <message>
        <source>wrong Thread id format</source>
        <translation>format d&apos;identifiant de thread incorrect</translation>
    </message>
    <message>
        <source>wrong Thread state id format</source>
        <translation>format d&apos;identifiant d&apos;état de thread incorrect</translation>
    </message>
    <message>
        <source>wrong Thread priority format</source>
        <translation>format de priorité de thread incorrect</translation>
    </message>
    <message>
        <source>can&apos;t retrieve thread model</source>
        <translation>impossible de retrouver le modèle de thread</translation>
    </message>
    <message>
        <source>missing iteration into loop start statement.</source>
        <translation>nombre d&apos;itérations absent de l&apos;instruction de début de boucle.</translation>
    </message>
    <message>
        <source>can&apos;t found loop start for this end loop.</source>
        <translation>impossible de trouver le début de boucle de cette fin de boucle.</translation>
    </message>
</context>
<context>
    <name>Warning</name>
    <message>
        <source>pending note while reading new one (ignore previous).</source>
        <translation>note en attente à la lecture d&apos;une nouvelle (la précédente est ignorée).</translation>
    </message>
    <message>
        <source>pending glyph while reading note (ignore glyph).</source>
        <translation>glyphe en attente à la lecture d&apos;une note (le glyphe est ignoré).</translation>
    </message>
    <message>
        <source>pending glyph while reading new one (ignore previous).</source>
        <translation>glyphe en attente à la lecture d&apos;un nouveau (le précédent est ignoré).</translation>
    </message>
    <message>
        <source>pending note while reading glyph (ignore note).</source>
        <translation>note en attente à la lecture d&apos;un glyphe (la note est ignorée).</translation>
    </message>
</context>
</TS>
